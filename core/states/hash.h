// The system's string hash: 64-bit FNV-1a over the UTF-8 bytes of a text. It keys profile ids,
// repositories, cache files and preset names, so its value must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvanta {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// The hash of a text whose beginning hashed to `hash`, going on over `more`: a text hashed in
// pieces without joining them.
constexpr std::uint64_t fnv1a_64_continued(std::uint64_t hash, std::string_view more) noexcept {
    for (const char c : more) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv1a64Prime;
    }
    return hash;
}

constexpr std::uint64_t fnv1a_64(std::string_view text) noexcept {
    return fnv1a_64_continued(kFnv1a64OffsetBasis, text);
}

// Decimal form, used in identifiers, repository keys and file names.
std::string fnv1a_64_decimal(std::string_view text);

// Lower-case hexadecimal; padded to 16 digits only when asked (the GPU program cache needs both).
std::string hash_to_hex(std::uint64_t hash, bool zero_padded);

} // namespace morvanta
