// One damage picture of a patch bundle: its encoded file and what its header says. Immutable once
// stored; shared by the bundle and the passes that draw it.
#pragma once

#include <cstdint>
#include <vector>

namespace morvanta::states {

struct PatchImage {
    // The key of the damage kind it belongs to.
    std::uint64_t bundle_key = 0;
    // The PNG file, byte for byte the bank's copy.
    std::vector<std::uint8_t> data;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // Decoded to RGBA.
    std::uint64_t channels = 4;
    std::int32_t image_tag = 0;
};

} // namespace morvanta::states
