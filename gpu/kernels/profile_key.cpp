/*
 * Joins two constant halves into the built-in key and keeps the key in use behind one mutex.
 * Reading and replacing share a single function-local object, which starts as a copy of the
 * built-in key.
 */
#include "gpu/kernels/profile_key.h"

#include <array>
#include <mutex>

namespace morvanta {
namespace {

// Kept as two halves so the whole key never stands in the program's data as one block.
constexpr std::array<std::uint8_t, 16> kFirstHalf = {
    0x4d, 0x7e, 0x19, 0xa2, 0x5c, 0xf0, 0x33, 0x8b, 0xd6, 0x41, 0x0e, 0x97, 0x6a, 0xc5, 0x28, 0xb3};
// If kProfileKeySize changed alone, the joining loop would leave zero bytes at the end or write
// past it; this stops the build instead.
static_assert(2 * 16 == kProfileKeySize);
constexpr std::array<std::uint8_t, 16> kSecondHalf = {
    0x91, 0x2f, 0xe4, 0x57, 0x0b, 0xc8, 0x76, 0x3d, 0xaf, 0x12, 0x69, 0xd0, 0x85, 0x4e, 0xf7, 0x3a};

struct ActiveKey {
    std::mutex mutex;
    ProfileKey key = built_in_profile_key();
};

ActiveKey& active_key() {
    static ActiveKey active;
    return active;
}

} // namespace

const ProfileKey& built_in_profile_key() {
    static const ProfileKey key = [] {
        ProfileKey joined(kProfileKeySize);
        for (std::size_t i = 0; i < kFirstHalf.size(); ++i) {
            joined[i] = kFirstHalf[i];
            joined[kFirstHalf.size() + i] = kSecondHalf[i];
        }
        return joined;
    }();
    return key;
}

ProfileKey profile_key() {
    ActiveKey& active = active_key();
    const std::scoped_lock lock(active.mutex);
    // The copy is made before the lock is released, so a later replacement cannot change what this
    // caller holds.
    return active.key;
}

Error set_profile_key(const ProfileKey& key) {
    if (key.size() != kProfileKeySize) {
        return Error(ErrorCode::failed, "The profile package key must be 32 bytes long");
    }
    ActiveKey& active = active_key();
    const std::scoped_lock lock(active.mutex);
    active.key = key;
    return Error();
}

} // namespace morvanta
