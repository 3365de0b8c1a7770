/*
 * Spells 64-bit hashes as decimal or hexadecimal text.
 */
#include "core/states/hash.h"

#include <cinttypes>
#include <cstdio>

namespace morvanta {

std::string fnv1a_64_decimal(std::string_view text) {
    return std::to_string(fnv1a_64(text));
}

std::string hash_to_hex(std::uint64_t hash, bool zero_padded) {
    // Room for 16 digits and the terminator: 255 gives "ff", or "00000000000000ff" when padded.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, zero_padded ? "%016" PRIx64 : "%" PRIx64, hash);
    return buffer;
}

} // namespace morvanta
