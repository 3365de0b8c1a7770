#include "gpu/framework/fast_blur.h"

#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/optical_resolution.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include "core/states/vector_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace morvanta {

namespace {

constexpr float kLimit = 17.0f;
// Texels along x per work-item of the line kernel, in groups of four.
constexpr std::int32_t kRun = 16;

} // namespace

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed,
             library_path)
    , m_mode(mode) {
    set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius,
                   bool wait_until_completed, const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path) {}

FastBlur::Taps FastBlur::fold(float radius, int mode) {
    Taps result;
    // Zero, negative and NaN radii blur nothing.
    float s = radius > 0.0f && std::isfinite(radius) ? radius / std::sqrt(2.0f) : 0.0f;
    while (s > kLimit) {
        s /= 2.0f;
        result.scale *= 2.0f;
    }
    std::vector<float> kernel{0.0f, 1.0f, 0.0f};
    if (s > 0.0f) {
        const int n = static_cast<int>(std::ceil(s)) * 4 - 1;
        if (mode == 1 && n > 8) {
            kernel = OpticalResolution::taps(static_cast<float>(n));
        } else if (mode == 1) {
            kernel = GaussianBlur::taps(static_cast<int>(std::ceil(3.0f * s)) * 4 - 1, 2.0f * s);
        } else {
            kernel = GaussianBlur::taps(n, 2.0f * s / 3.0f);
        }
    }
    const int half = static_cast<int>(kernel.size()) / 2;
    std::vector<float> h(static_cast<std::size_t>(half) + 1);
    for (int j = 0; j <= half; ++j) {
        h[j] = kernel[half - j];
    }
    // The centre is read twice, once from each side.
    h[0] /= 2.0f;
    // Both tap rules give an odd half length, so every tap has its partner.
    const int pairs = (half + 1) / 2;
    for (int i = 0; i < pairs; ++i) {
        const float weight = h[2 * i] + h[2 * i + 1];
        result.weights.push_back(weight);
        result.offsets.push_back(weight != 0.0f ? 2.0f * i + h[2 * i + 1] / weight
                                                : 2.0f * static_cast<float>(i));
    }
    return result;
}

int FastBlur::reach(float radius, int mode) {
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        return 0;
    }
    const Taps taps = fold(radius, mode);
    const float farthest = *std::max_element(taps.offsets.begin(), taps.offsets.end());
    // A folded tap reads the texel beyond its offset; a reduced plane is resampled back.
    return static_cast<int>(std::ceil((std::floor(farthest) + 2.0f) * taps.scale));
}

void FastBlur::set_radius(float radius) {
    m_radius.fill(radius);
    const Taps taps = fold(radius, m_mode);
    m_options.scale = taps.scale;
    m_options.samples = static_cast<int>(taps.weights.size());
    m_options.weights = MemoryHolder::Make(get_command_queue(), taps.weights.data(),
                                           taps.weights.size() * sizeof(float), 1);
    m_options.offsets = MemoryHolder::Make(get_command_queue(), taps.offsets.data(),
                                           taps.offsets.size() * sizeof(float), 1);
}

const FastBlur::Options& FastBlur::get_options() const {
    return m_options;
}

void FastBlur::process() {
    fast_process(get_source(), get_destination(), m_options);
}

void FastBlur::line(const std::shared_ptr<TextureHolder>& from,
                    const std::shared_ptr<TextureHolder>& to, const Options& options, float dx,
                    float dy) {
    const math::float2 direction{dx, dy};
    execute([&](CommandEncoder& encoder) {
        encoder.set(from, 0);
        encoder.set(to, 1);
        encoder.set(options.weights, 2);
        encoder.set(options.offsets, 3);
        encoder.set(std::int32_t{options.samples}, 4);
        encoder.set(direction, 5);
        encoder.set(kRun, 6);
        CommandEncoder::Size extent = CommandEncoder::Size::from_texture(to);
        extent.width = (extent.width + kRun - 1) / kRun;
        return extent;
    });
}

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination,
                            const Options& options) {
    if (!source || !destination) {
        throw std::runtime_error("Kernel kernel_convolve2_line needs a source and a destination");
    }
    const bool wait = get_wait_completed();
    const void* queue = get_command_queue();
    if (std::all_of(m_radius.begin(), m_radius.end(), [](float r) { return r == 0.0f; })) {
        if (source != destination) {
            PassKernel(queue, source, destination, wait, get_library_path()).process();
        }
        return;
    }
    const float scale = std::max(options.scale, 1.0f);
    TextureDesc desc = destination->get_desc();
    desc.width = std::max<std::size_t>(1, static_cast<std::size_t>(desc.width / scale));
    desc.height = std::max<std::size_t>(1, static_cast<std::size_t>(desc.height / scale));
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    desc.mem_flags = 8;
    TexturePool& pool = TexturePool::shared();
    const std::shared_ptr<TextureHolder> horizontal = pool.acquire(queue, desc);

    if (scale > 1.0f) {
        const std::shared_ptr<TextureHolder> reduced = pool.acquire(queue, desc);
        if (scale <= 2.0f) {
            PassKernel(queue, source, reduced, wait, get_library_path()).process();
        } else {
            ResampleKernel(queue, source, reduced, MVNT_Bilinear, wait, get_library_path())
                .process();
        }
        line(reduced, horizontal, options, 1.0f, 0.0f);
        line(horizontal, reduced, options, 0.0f, 1.0f);
        ResampleKernel(queue, reduced, destination, MVNT_Bilinear, wait, get_library_path())
            .process();
        return;
    }
    line(source, horizontal, options, 1.0f, 0.0f);
    line(horizontal, destination, options, 0.0f, 1.0f);
}

} // namespace morvanta
