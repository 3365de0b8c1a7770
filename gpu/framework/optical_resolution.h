// Softening by a quadratic B-spline of a given width per channel, on the separable plane
// convolution (gpu/framework/shaders/generic/UnaryKernel.cl), always at full resolution.
#pragma once

#include "gpu/framework/unary_kernel.h"

#include <array>

namespace morvanta {

struct DeresolutionOptions {
    // Width of the spline in texels, per channel; 0 leaves the channel as it is.
    std::array<float, 4> resolution{0.0f, 0.0f, 0.0f, 0.0f};
};

class OpticalResolution : public UnaryKernel {
public:
    OpticalResolution(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                      const std::shared_ptr<TextureHolder>& destination,
                      const DeresolutionOptions& options, const ChannelsTransform& transform,
                      MVNT_EdgeMode edge_mode, bool wait_until_completed,
                      const std::string& library_path);
    // Textures are set later.
    OpticalResolution(const void* command_queue, const DeresolutionOptions& options,
                      const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                      bool wait_until_completed, const std::string& library_path);
    // Red, green and blue at the value; alpha untouched.
    OpticalResolution(const void* command_queue, float value, const ChannelsTransform& transform,
                      MVNT_EdgeMode edge_mode, bool wait_until_completed,
                      const std::string& library_path);

    // The weight function: the channel's taps from DeresolutionOptions in the user data (throws
    // std::bad_any_cast for another type); the factor is always 1.
    static float weights(int channel, std::vector<float>& weights,
                         const std::optional<std::any>& user_data);
    // The normalised taps of width x: the single tap 1 for x = 0.
    static std::vector<float> taps(float x);
};

} // namespace morvanta
