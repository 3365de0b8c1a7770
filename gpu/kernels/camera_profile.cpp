/*
 * Turns a camera package into a 3D LUT on the device and shares it through a cache. from_cache
 * gives the cache two callbacks: one reads the package and yields its LUT bytes, the other makes a
 * profile and runs build on them. build can still fail after a successful read.
 */
#include "gpu/kernels/camera_profile.h"

#include "gpu/kernels/profile_lut.h"
#include "platform/clut_package.h"

#include <utility>

namespace morvanta {

CameraProfile::CameraProfile(const void* command_queue, const states::ColorSpace& space,
                             std::int32_t direction)
    : Command(command_queue, false)
    , m_color_space(space)
    , m_direction(direction) {}

CameraProfile::~CameraProfile() = default;

std::shared_ptr<CameraProfile>
CameraProfile::from_cache(ProfileLutCache<CameraProfile>& cache, const void* command_queue,
                          const std::string& package_path, const std::string& cache_dir,
                          const std::vector<std::uint8_t>& key, const states::ColorSpace& space,
                          std::int32_t direction) {
    // Both callbacks capture by reference, so they are valid only while this call runs.
    return cache.load(
        package_path, space, direction, command_queue,
        [&]() -> expected<std::vector<std::uint8_t>> {
            auto package = platform::ClutPackage::load(package_path, key, cache_dir, false);
            if (!package) {
                return unexpected(package.error());
            }
            // A member is not moved implicitly on return; without the move the bytes would be
            // copied.
            return std::move(package->lut);
        },
        [&](const std::vector<std::uint8_t>& payload) -> std::shared_ptr<CameraProfile> {
            auto profile = std::make_shared<CameraProfile>(command_queue, space, direction);
            if (profile->build(payload).code.value() != 0) {
                return nullptr;
            }
            return profile;
        });
}

const std::shared_ptr<CLut>& CameraProfile::get_clut() const {
    return m_clut;
}

Error CameraProfile::build(const std::vector<std::uint8_t>& payload) {
    expected<std::shared_ptr<CLut>> lut =
        make_profile_lut(get_command_queue(), payload, CLut::lut_3D);
    if (!lut) {
        return lut.error();
    }
    // Assigned only on success, so a failed build leaves the previous pointer in place.
    m_clut = std::move(*lut);
    return Error{};
}

CameraProfileCache& camera_profile_cache() {
    static CameraProfileCache cache;
    return cache;
}

} // namespace morvanta
