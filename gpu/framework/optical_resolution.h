// Softening by a quadratic B-spline of a given width per channel, on the separable plane
// convolution (gpu/framework/shaders/generic/UnaryKernel.cl), always at full resolution. When
// every filtered channel has the same taps and no curve, both passes run on the RGBA texels
// through a pooled working texture instead of splitting into planes.
#pragma once

#include "gpu/framework/unary_kernel.h"

#include <array>
#include <memory>

namespace morvanta {

struct DeresolutionOptions {
    // Width of the spline in texels, per channel; 0 leaves the channel as it is.
    std::array<float, 4> resolution{0.0f, 0.0f, 0.0f, 0.0f};
};

class Function;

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

    void process() override;

    // The weight function: the channel's taps from DeresolutionOptions in the user data (throws
    // std::bad_any_cast for another type); the factor is always 1.
    static float weights(int channel, std::vector<float>& weights,
                         const std::optional<std::any>& user_data);
    // The normalised taps of width x: the single tap 1 for x = 0.
    static std::vector<float> taps(float x);

private:
    std::shared_ptr<Function> m_horizontal;
    std::shared_ptr<Function> m_vertical;
};

} // namespace morvanta
