// The damage image banks as assembled into the program: every PNG file of the three banks one
// after the other, and each bank's file lengths in bank order. The definitions are generated at
// build time by tools/damage_banks. Constant data, readable from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace morvanta::resources {

enum class DamageBank { dust, hairs, scratches };

// The dust files first, then the hairs, then the scratches.
std::span<const std::uint8_t> damage_bank_bytes();

std::span<const std::uint32_t> damage_bank_lengths(DamageBank bank);

} // namespace morvanta::resources
