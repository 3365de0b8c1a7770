// The 32-byte key material that the camera and film profile caches hand to the package readers.
// The program carries a built-in key; the application may replace it once at start-up from its
// settings (whose default is the built-in key). The key is never logged or shown. Any thread.
#pragma once

#include "core/states/error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvanta {

inline constexpr std::size_t kProfileKeySize = 32;

using ProfileKey = std::vector<std::uint8_t>;

// Assembled from its two halves on first use; constant afterwards.
const ProfileKey& built_in_profile_key();

// The key the profile kernels pass: a copy of the built-in key until set_profile_key replaces it.
ProfileKey profile_key();

// Replaces the key that profile_key returns. A key of any length but kProfileKeySize is refused
// with code 400 and the current key stays; the message never contains key bytes.
Error set_profile_key(const ProfileKey& key);

} // namespace morvanta
