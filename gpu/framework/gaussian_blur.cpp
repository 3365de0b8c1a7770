/*
 * Supplies Gaussian taps to UnaryKernel, with the same callback for rows and columns. The radius
 * and accuracy travel as user_data, which weights unpacks for one channel at a time; it fills the
 * taps and returns the factor of the reduced plane they are meant for. reach calls the same
 * callback, so its answer follows the taps in use.
 */
#include "gpu/framework/gaussian_blur.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

namespace {

UnaryKernel::Options gaussian_options(const std::array<float, 4>& radius, float accuracy,
                                      MVNT_EdgeMode edge_mode) {
    UnaryKernel::Options options;
    options.row = &GaussianBlur::weights;
    options.col = &GaussianBlur::weights;
    // weights casts this back to GaussianBlurOptions, and std::any_cast throws on another type, so
    // both places must name the same one.
    options.user_data = std::any(GaussianBlurOptions{radius, accuracy});
    options.weight_scale = 1.0f;
    options.edge_mode = edge_mode;
    return options;
}

} // namespace

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           const std::array<float, 4>& radius, const ChannelsTransform& transform,
                           MVNT_EdgeMode edge_mode, float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, gaussian_options(radius, accuracy, edge_mode),
                  transform, wait_until_completed, library_path) {}

// The fourth channel gets radius 0, for which weights leaves the taps empty: it is not blurred.
GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, source, destination, {radius, radius, radius, 0.0f}, transform,
                   edge_mode, accuracy, wait_until_completed, library_path) {}

// Works on a copy of the options, so the callbacks, edge mode and accuracy survive a change of
// radius.
void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
    Options options = get_options();
    float accuracy = 0.001f;
    if (options.user_data && options.user_data->has_value()) {
        accuracy = std::any_cast<const GaussianBlurOptions&>(*options.user_data).accuracy;
    }
    options.user_data = std::any(GaussianBlurOptions{radius, accuracy});
    set_options(options);
}

// Returning 1 with the taps untouched means no blur, so the caller should pass an empty vector.
// Radius 40 is halved twice to 10, giving sigma 5, 23 taps and a factor of 0.25.
float GaussianBlur::weights(int channel, std::vector<float>& weights,
                            const std::optional<std::any>& user_data) {
    if (!user_data || !user_data->has_value()) {
        return 1.0f;
    }
    const auto& options = std::any_cast<const GaussianBlurOptions&>(*user_data);
    float r = options.radius.at(static_cast<std::size_t>(channel));
    // Zero, negative and NaN radii blur nothing.
    if (!(r > 0.0f) || !std::isfinite(r)) {
        return 1.0f;
    }
    float scale = 1.0f;
    while (r > 17.0f) {
        r /= 2.0f;
        scale *= 2.0f;
    }
    const float sigma = r / 2.0f;
    // Outside (0, 1] the logarithm has no real root and the tap count would be undefined.
    const float accuracy =
        std::isfinite(options.accuracy) ? std::clamp(options.accuracy, 1e-7f, 1.0f) : 0.001f;
    // a is where the Gaussian falls to the accuracy, b a floor that depends on sigma alone. For
    // sigma 5 and accuracy 0.001, a = 20 and b = 23, so b wins; at 1e-7, a = 30 and the | 1 makes
    // it 31, which keeps a centre tap.
    const int a = static_cast<int>(std::ceil(sigma * std::sqrt(-2.0f * std::log(accuracy)))) + 1;
    const int b = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
    int size = std::max(a, b) | 1;
    if (size < 4) {
        size = 3;
    }
    weights = taps(size, sigma);
    return 1.0f / scale;
}

// Radius 40 at accuracy 0.001 has 23 taps and factor 0.25: half = 11 + 1 = 12, and 12 / 0.25 = 48
// texels.
int GaussianBlur::reach(float radius, float accuracy) {
    std::vector<float> row;
    const float factor =
        weights(0, row, std::any(GaussianBlurOptions{{radius, 0.0f, 0.0f, 0.0f}, accuracy}));
    if (row.size() <= 1) {
        return 0;
    }
    // A halved plane spaces its taps 1 / factor apart and is read back with one texel more.
    const auto half = static_cast<float>(row.size() / 2 + 1);
    return static_cast<int>(std::ceil(half / factor));
}

// sigma must not be 0, or the centre becomes 0 / 0. The taps are divided by their sum to keep
// brightness; an odd size makes them symmetric, and a size of 0 or less gives an empty vector.
std::vector<float> GaussianBlur::taps(int size, float sigma) {
    std::vector<float> result(static_cast<std::size_t>(std::max(size, 0)));
    float sum = 0.0f;
    for (int k = 0; k < size; ++k) {
        const float x = static_cast<float>(k - size / 2) / sigma;
        result[k] = std::exp(-x * x / 2.0f);
        sum += result[k];
    }
    for (float& tap : result) {
        tap /= sum;
    }
    return result;
}

} // namespace morvanta
