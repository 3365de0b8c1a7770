// A film profile on the GPU: up to four 3D LUTs of one film (MLUT) package (the film kernels use
// the under-, normally and over-exposed ones at positions 0 to 2), built for one command queue,
// colour space and direction and shared through the process-wide film profile cache. Not changed
// once cached; any thread may read it.
#pragma once

#include "core/states/color_space.h"
#include "core/states/error.h"
#include "gpu/framework/clut.h"
#include "gpu/framework/command.h"
#include "gpu/kernels/profile_lut_cache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

class FilmProfile : public Command {
public:
    static constexpr std::size_t kMaxLuts = 4;

    FilmProfile(const void* command_queue, CLut::Type lut_type, const states::ColorSpace& space,
                std::int32_t direction);
    ~FilmProfile() override;

    // Null for an empty path, a file that does not exist, no installed package reader, or a
    // package that cannot be read or built; such a failure is not cached, so a later call retries.
    static std::shared_ptr<FilmProfile>
    from_cache(ProfileLutCache<FilmProfile>& cache, const void* command_queue,
               const std::string& package_path, const std::string& cache_dir,
               const std::vector<std::uint8_t>& key, const states::ColorSpace& space,
               std::int32_t direction);

    // The LUT at position 0 to 3; null where the package had none (and for any other position).
    const std::shared_ptr<CLut>& get_clut(int position) const;

    // Converts the first four payloads, in order, from square LUT images into LUTs of the
    // profile's type; payloads past the fourth are ignored. Stops at the first that fails.
    Error build(const std::vector<std::vector<std::uint8_t>>& payloads);

private:
    CLut::Type m_lut_type;
    states::ColorSpace m_color_space;
    std::int32_t m_direction;
    std::array<std::shared_ptr<CLut>, kMaxLuts> m_luts;
};

using FilmProfileCache = ProfileLutCache<FilmProfile>;

// Created on first use, destroyed at exit.
FilmProfileCache& film_profile_cache();

} // namespace morvanta
