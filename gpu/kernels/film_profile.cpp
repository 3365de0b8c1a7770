/*
 * Loads the LUTs of a film package and shares the finished profile through a cache. from_cache()
 * hands the cache two callbacks, one that reads the package's payloads and one that builds a
 * profile from them. build() fills the positions in payload order, and get_clut() reads them back.
 * A profile is filled before the cache receives it.
 */
#include "gpu/kernels/film_profile.h"

#include "gpu/kernels/profile_lut.h"
#include "platform/mlut_package.h"

#include <algorithm>
#include <utility>

namespace morvanta {

FilmProfile::FilmProfile(const void* command_queue, CLut::Type lut_type,
                         const states::ColorSpace& space, std::int32_t direction)
    : Command(command_queue, false)
    , m_lut_type(lut_type)
    , m_color_space(space)
    , m_direction(direction) {}

FilmProfile::~FilmProfile() = default;

std::shared_ptr<FilmProfile>
FilmProfile::from_cache(ProfileLutCache<FilmProfile>& cache, const void* command_queue,
                        const std::string& package_path, const std::string& cache_dir,
                        const std::vector<std::uint8_t>& key, const states::ColorSpace& space,
                        std::int32_t direction) {
    // Both callbacks capture the arguments by reference, so they may run only while this call
    // lasts.
    return cache.load(
        package_path, space, direction, command_queue,
        [&]() -> expected<std::vector<std::vector<std::uint8_t>>> {
            auto package = platform::MlutPackage::load(package_path, key, cache_dir, false);
            if (!package) {
                return unexpected(package.error());
            }
            return std::move(package->luts);
        },
        [&](const std::vector<std::vector<std::uint8_t>>& luts) -> std::shared_ptr<FilmProfile> {
            auto profile =
                std::make_shared<FilmProfile>(command_queue, CLut::lut_3D, space, direction);
            // A profile whose build failed is dropped whole, so LUTs made before the failure never
            // reach a caller.
            if (profile->build(luts).code.value() != 0) {
                return nullptr;
            }
            return profile;
        });
}

const std::shared_ptr<CLut>& FilmProfile::get_clut(int position) const {
    // The function returns a reference, so the null result needs an object that outlives the call.
    static const std::shared_ptr<CLut> none;
    if (position < 0 || static_cast<std::size_t>(position) >= m_luts.size()) {
        return none;
    }
    return m_luts[static_cast<std::size_t>(position)];
}

Error FilmProfile::build(const std::vector<std::vector<std::uint8_t>>& payloads) {
    // With six payloads only the first four are built; with two, positions 2 and 3 stay null.
    const std::size_t count = std::min(payloads.size(), m_luts.size());
    for (std::size_t i = 0; i < count; ++i) {
        expected<std::shared_ptr<CLut>> lut =
            make_profile_lut(get_command_queue(), payloads[i], m_lut_type);
        if (!lut) {
            return lut.error();
        }
        m_luts[i] = std::move(*lut);
    }
    return Error{};
}

FilmProfileCache& film_profile_cache() {
    static FilmProfileCache cache;
    return cache;
}

} // namespace morvanta
