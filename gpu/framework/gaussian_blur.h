// Gaussian blur per channel on the separable plane convolution
// (gpu/framework/shaders/generic/UnaryKernel.cl). Radii above 17 texels are filtered on planes
// halved until the radius is at most 17.
#pragma once

#include "gpu/framework/unary_kernel.h"

#include <array>

namespace morvanta {

struct GaussianBlurOptions {
    // In texels, per channel r, g, b, a; 0 leaves the channel unfiltered.
    std::array<float, 4> radius{0.0f, 0.0f, 0.0f, 0.0f};
    // The smallest tap kept relative to the centre; held within (0, 1].
    float accuracy = 0.001f;
};

class GaussianBlur : public UnaryKernel {
public:
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination,
                 const std::array<float, 4>& radius, const ChannelsTransform& transform,
                 MVNT_EdgeMode edge_mode, float accuracy, bool wait_until_completed,
                 const std::string& library_path);
    // Blurs red, green and blue by the radius; alpha is not blurred.
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, float radius,
                 const ChannelsTransform& transform, MVNT_EdgeMode edge_mode, float accuracy,
                 bool wait_until_completed, const std::string& library_path);

    // Keeps the accuracy (0.001 without options).
    void set_radius(const std::array<float, 4>& radius);

    // The weight function: the channel's taps from GaussianBlurOptions in the user data (throws
    // std::bad_any_cast for another type) and its resolution factor.
    static float weights(int channel, std::vector<float>& weights,
                         const std::optional<std::any>& user_data);
    // `size` taps exp(-x² / 2) at x = (k - size / 2) / sigma, normalised to sum 1.
    static std::vector<float> taps(int size, float sigma);
    // How many texels either side of one the blur of this radius reads; 0 when it blurs nothing.
    static int reach(float radius, float accuracy);
};

} // namespace morvanta
