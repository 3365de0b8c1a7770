// A camera profile on the GPU: the 3D LUT of one camera (CLUT) package, built for one command
// queue, colour space and direction, and shared through the process-wide camera profile cache.
// Not changed once cached; any thread may read it.
#pragma once

#include "core/states/color_space.h"
#include "core/states/error.h"
#include "gpu/framework/clut.h"
#include "gpu/framework/command.h"
#include "gpu/kernels/profile_lut_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

class CameraProfile : public Command {
public:
    CameraProfile(const void* command_queue, const states::ColorSpace& space,
                  std::int32_t direction);
    ~CameraProfile() override;

    // Null for an empty path, a file that does not exist, no installed package reader, or a
    // package that cannot be read or built; such a failure is not cached, so a later call retries.
    static std::shared_ptr<CameraProfile>
    from_cache(ProfileLutCache<CameraProfile>& cache, const void* command_queue,
               const std::string& package_path, const std::string& cache_dir,
               const std::vector<std::uint8_t>& key, const states::ColorSpace& space,
               std::int32_t direction);

    // The 3D LUT; null until built.
    const std::shared_ptr<CLut>& get_clut() const;

    // Decodes the payload as a square LUT image and converts it to a 3D LUT of the same size.
    Error build(const std::vector<std::uint8_t>& payload);

private:
    states::ColorSpace m_color_space;
    std::int32_t m_direction;
    std::shared_ptr<CLut> m_clut;
};

using CameraProfileCache = ProfileLutCache<CameraProfile>;

// Created on first use, destroyed at exit.
CameraProfileCache& camera_profile_cache();

} // namespace morvanta
