/*
 * Softens an image by convolving rows and then columns with spline taps computed on the CPU. The
 * constructors pack the widths into the base class's options with weights() as the function for
 * both directions. Before dispatching, process() calls that same function through shared_taps() to
 * learn whether one set of taps serves the filtered channels. If so, two RGBA convolutions run
 * through a pooled texture, or a plain copy when no channel is filtered; otherwise the base class
 * filters the planes.
 */
#include "gpu/framework/optical_resolution.h"

#include "gpu/framework/function.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvanta {

namespace {

// The widths travel by value inside std::any, so the caller's options need not outlive the
// constructor. The stored type must stay DeresolutionOptions, since weights() casts back to
// exactly that.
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

// Texels along x per work-item of the RGBA convolutions.
constexpr std::size_t kRgbaRun = 16;

// The taps every filtered channel shares, and which channels those are: nullopt when the
// channels differ, a pass is scaled or a curve is applied, so only the planes can filter.
// A single tap of 1 is a copy and counts as unfiltered.
struct SharedTaps {
    std::vector<float> taps;
    std::uint32_t filtered = 0;
};

// Asks the weight functions for the taps of channels 0 to 3 and compares them. Widths {4, 4, 4, 0}
// give equal taps for the first three and a lone 1 for the last, so the mask becomes binary 0111 =
// 7. Widths {4, 4, 6, 0} differ between filtered channels and return nullopt.
std::optional<SharedTaps> shared_taps(const UnaryKernel::Options& options,
                                      const ChannelsTransform& transform) {
    if (!options.user_data || !options.user_data->has_value() || !options.row || !options.col) {
        return std::nullopt;
    }
    SharedTaps shared;
    for (int i = 0; i < 4; ++i) {
        std::vector<float> row;
        std::vector<float> col;
        if (options.row(i, row, options.user_data) != 1.0f ||
            options.col(i, col, options.user_data) != 1.0f || row != col ||
            transform.transform.at(static_cast<std::size_t>(i)) != 0) {
            return std::nullopt;
        }
        if (row.empty() || (row.size() == 1 && row[0] * options.weight_scale == 1.0f)) {
            continue;
        }
        // A non-zero mask means an earlier channel has already set the reference taps; the first
        // filtered channel has nothing to compare with.
        if (shared.filtered != 0 && row != shared.taps) {
            return std::nullopt;
        }
        shared.taps = std::move(row);
        shared.filtered |= 1u << i;
    }
    // Scaling waits until the comparisons are done; one factor applies to the channels alike, so
    // it cannot change which of them match.
    for (float& tap : shared.taps) {
        tap *= options.weight_scale;
    }
    // Zero taps at both ends add nothing to a finite sum: the spline's support is narrower
    // than its tap count.
    while (shared.taps.size() > 2 && shared.taps.front() == 0.0f && shared.taps.back() == 0.0f) {
        shared.taps.erase(shared.taps.begin());
        shared.taps.pop_back();
    }
    return shared;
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

// The alpha width of 0 becomes a single tap of 1, which shared_taps() leaves out of the mask.
OpticalResolution::OpticalResolution(const void* command_queue, float value,
                                     const ChannelsTransform& transform, MVNT_EdgeMode edge_mode,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, DeresolutionOptions{{value, value, value, 0.0f}}, transform,
                        edge_mode, wait_until_completed, library_path) {}

void OpticalResolution::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    // A missing texture also gives nullopt, which sends the call to the base class. The condition
    // below relies on this: it dereferences both textures only after testing shared.
    const std::optional<SharedTaps> shared =
        source && destination ? shared_taps(get_options(), get_channels_transform()) : std::nullopt;
    if (!shared || source->get_desc().type != TextureDesc::Type::texture2D ||
        source->get_width() != destination->get_width() ||
        source->get_height() != destination->get_height()) {
        UnaryKernel::process();
        return;
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    if (shared->filtered == 0) {
        if (source != destination) {
            PassKernel(queue, source, destination, wait, get_library_path()).process();
        }
        return;
    }
    // Built on first use and kept, so an object that only ever takes the plane path or the copy
    // never builds these kernels.
    if (!m_horizontal) {
        m_horizontal = std::make_shared<Function>(queue, "kernel_convolve_rgba_horizontal", wait,
                                                  get_library_path());
        m_vertical = std::make_shared<Function>(queue, "kernel_convolve_rgba_vertical", wait,
                                                get_library_path());
    }
    // The functions outlive a single call, so the wait flag is refreshed in case it changed since
    // they were built.
    m_horizontal->set_wait_completed(wait);
    m_vertical->set_wait_completed(wait);

    TextureDesc desc = source->get_desc();
    // Full floats hold the row sums without rounding them to the source's format before the column
    // pass reads them.
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    desc.mem_flags = 1;
    desc.label = "optical resolution rows";
    const std::shared_ptr<TextureHolder> rows = TexturePool::shared().acquire(queue, desc);
    const std::shared_ptr<MemoryHolder> weights =
        MemoryHolder::Make(queue, shared->taps.data(), shared->taps.size() * sizeof(float), 1);
    const auto size = static_cast<std::int32_t>(shared->taps.size());
    const auto address = static_cast<std::int32_t>(get_options().edge_mode);
    const auto pass = [&](Function& function, const std::shared_ptr<TextureHolder>& from,
                          const std::shared_ptr<TextureHolder>& to) {
        function.execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(to, 1);
            encoder.set(weights, 2);
            encoder.set(size, 3);
            encoder.set(address, 4);
            encoder.set(shared->filtered, 5);
            CommandEncoder::Size extent = CommandEncoder::Size::from_texture(to);
            // Both passes group texels along x, the vertical one included, so only the width is
            // divided: 1920 becomes 120 items and 100 becomes 7, the last one partial.
            extent.width = (extent.width + kRgbaRun - 1) / kRgbaRun;
            return extent;
        });
    };
    // Rows must come first, as the second pass reads their result. The destination is written only
    // by that second pass, so it may be the same texture as the source.
    pass(*m_horizontal, source, rows);
    pass(*m_vertical, rows, destination);
}

float OpticalResolution::weights(int channel, std::vector<float>& weights,
                                 const std::optional<std::any>& user_data) {
    // Without user data the output vector is left untouched. Otherwise it is replaced, and at()
    // throws std::out_of_range for a channel outside 0 to 3.
    if (!user_data || !user_data->has_value()) {
        return 1.0f;
    }
    const auto& options = std::any_cast<const DeresolutionOptions&>(*user_data);
    weights = taps(options.resolution.at(static_cast<std::size_t>(channel)));
    return 1.0f;
}

// Samples the spline at whole-texel offsets d / x and divides by the sum. For x = 2 the raw values
// are 1.3333 at the centre, 1.0833 at offset 1, 0.125 at offset 2 and 0 beyond. They sum to 3.75,
// so the taps become about 0.3556, 0.2889 and 0.0333.
std::vector<float> OpticalResolution::taps(float x) {
    // Zero, negative and NaN widths leave the channel as it is.
    if (!(x > 0.0f) || !std::isfinite(x)) {
        return {1.0f};
    }
    const int a = static_cast<int>(std::ceil(1.5f * x));
    const int m = a < 5 ? 4 : a;
    const int b = static_cast<int>(std::ceil(static_cast<float>(m) / 2.0f));
    // The choice of 4 or 5 makes half odd whatever b is. For x = 2: a = 3, m = 4, b = 2, c = 5,
    // half = 7 and 15 taps; for x = 4: a = 6, m = 6, b = 3, c = 4 and again half = 7.
    const int c = b % 2 != 0 ? 4 : 5;
    const int half = b + c;
    std::vector<float> result;
    result.reserve(static_cast<std::size_t>(2 * half + 1));
    float sum = 0.0f;
    for (int d = -half; d <= half; ++d) {
        const float e = static_cast<float>(d) / x;
        float t = 0.0f;
        // The outer bounds are exclusive, so an offset at exactly 1.5 widths keeps the weight 0.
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
    // The centre sample alone adds about 1.33 and no sample is negative, so the sum cannot be
    // zero. Dividing by it makes the taps add up to 1, which preserves the brightness of flat
    // areas.
    for (float& tap : result) {
        tap /= sum;
    }
    return result;
}

} // namespace morvanta
