#include "gpu/framework/optical_resolution.h"

#include <cmath>

namespace morvanta {

namespace {

UnaryKernel::Options deresolution_options(const DeresolutionOptions& resolution,
                                          MVNT_EdgeMode edge_mode) {
    UnaryKernel::Options options;
    options.row = &OpticalResolution::weights;
    options.col = &OpticalResolution::weights;
    options.user_data = std::any(resolution);
    options.weight_scale = 1.0f;
    options.edge_mode = edge_mode;
    return options;
}

} // namespace

OpticalResolution::OpticalResolution(const void* command_queue,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     const DeresolutionOptions& options,
                                     const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, deresolution_options(options, edge_mode),
                  transform, wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(const void* command_queue, const DeresolutionOptions& options,
                                     const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, options, transform, edge_mode,
                        wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(const void* command_queue, float value,
                                     const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, DeresolutionOptions{{value, value, value, 0.0f}}, transform,
                        edge_mode, wait_until_completed, library_path) {}

float OpticalResolution::weights(int channel, std::vector<float>& weights,
                                 const std::optional<std::any>& user_data) {
    if (!user_data || !user_data->has_value()) {
        return 1.0f;
    }
    const auto& options = std::any_cast<const DeresolutionOptions&>(*user_data);
    weights = taps(options.resolution.at(static_cast<std::size_t>(channel)));
    return 1.0f;
}

std::vector<float> OpticalResolution::taps(float x) {
    // Zero, negative and NaN widths leave the channel as it is.
    if (!(x > 0.0f) || !std::isfinite(x)) {
        return {1.0f};
    }
    const int a = static_cast<int>(std::ceil(1.5f * x));
    const int m = a < 5 ? 4 : a;
    const int b = static_cast<int>(std::ceil(static_cast<float>(m) / 2.0f));
    const int c = b % 2 != 0 ? 4 : 5;
    const int half = b + c;
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(2 * half + 1));
    float sum = 0.0f;
    for (int d = -half; d <= half; ++d) {
        const float e = static_cast<float>(d) / x;
        float t = 0.0f;
        if (e > -1.5f && e < -0.5f) {
            t = (e + 1.5f) * (e + 1.5f) / 2.0f;
        } else if (std::fabs(e) <= 0.5f) {
            // 4/3 at the centre, not the 3/4 of the quadratic B-spline.
            t = 1.3333334f - e * e;
        } else if (e > 0.5f && e < 1.5f) {
            t = (e - 1.5f) * (e - 1.5f) / 2.0f;
        }
        result.push_back(t);
        sum += t;
    }
    for (float& tap : result) {
        tap /= sum;
    }
    return result;
}

} // namespace morvanta
