/*
 * Blurs a texture with one pass along x and one along y. fold turns a radius into symmetric taps,
 * joins them in pairs and adds up the matching whole-texel filter; set_radius uploads the outcome
 * into m_options, and line binds those buffers for each pass. fast_process and process_unexpanded
 * both go through blur, which copies for a zero radius, works at the destination's size while the
 * folded scale is 1 and on reduced planes above that. The constructor calls set_radius, so the
 * buffers exist before the first process.
 */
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
#include <vector>

namespace morvanta {

namespace {

// fold halves radius / sqrt(2) until it is no larger than this, so radii up to about 24 run at
// full size (24 / 1.414 = 16.97).
constexpr float kLimit = 17.0f;
// Texels along x per work-item of the line kernel, in groups of four.
constexpr std::int32_t kRun = 16;
// Rows per work-item of a pass along y (CONVOLVE2_ROWS).
constexpr std::size_t kColumnRows = 2;
// The widest discrete filter the kernel takes (CONVOLVE2_TAPS).
constexpr std::size_t kLineTaps = 112;

// Both reads of each sample as weights of whole texels: tex2D_bilinear reads 0.1 before its
// position, between the texel there and the next.
void add_line_taps(FastBlur::Taps& taps) {
    // k counts texels from the one being written. Several reads may name the same k; their weights
    // are summed below.
    struct Tap {
        int k;
        double weight;
    };
    std::vector<Tap> reads;
    for (std::size_t i = 0; i < taps.weights.size(); ++i) {
        for (const double side : {1.0, -1.0}) {
            // The centre sample has offset 0, so both sides give p = -0.1 and k = -1: texel -1
            // gets 0.1 of the weight and texel 0 gets 0.9. The shift does not change sign with the
            // side, so the filter is not quite symmetric.
            const double p = side * taps.offsets[i] - static_cast<double>(0.1f);
            const double k = std::floor(p);
            reads.push_back({static_cast<int>(k), taps.weights[i] * (1.0 - (p - k))});
            reads.push_back({static_cast<int>(k) + 1, taps.weights[i] * (p - k)});
        }
    }
    // Needs at least one read, which holds because fold always pushes a sample first.
    const auto [low, high] = std::minmax_element(
        reads.begin(), reads.end(), [](const Tap& a, const Tap& b) { return a.k < b.k; });
    // Starts at zero, so a texel between the ends that no read touches keeps a zero tap. Sums stay
    // in double until the narrowing to float.
    std::vector<double> line(static_cast<std::size_t>(high->k - low->k + 1));
    for (const Tap& read : reads) {
        line[static_cast<std::size_t>(read.k - low->k)] += read.weight;
    }
    taps.first = low->k;
    taps.line.assign(line.begin(), line.end());
}

} // namespace

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed,
             library_path)
    , m_mode(mode) {
    // fold depends on m_mode and the uploads on the base's command queue, so this has to follow
    // the initialisers.
    set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius,
                   bool wait_until_completed, const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path) {}

// Radius 40 in mode 0: s = 28.28 is halved once to 14.14 with scale 2, n = 15 * 4 - 1 = 59 taps,
// half = 29, and the 30 one-sided values fold into 15 samples.
FastBlur::Taps FastBlur::fold(float radius, int mode) {
    Taps result;
    // Zero, negative and NaN radii blur nothing.
    float s = radius > 0.0f && std::isfinite(radius) ? radius / std::sqrt(2.0f) : 0.0f;
    while (s > kLimit) {
        s /= 2.0f;
        result.scale *= 2.0f;
    }
    // Without a blur h becomes {0.5, 0}: one sample of weight 0.5 at offset 0, which the two sides
    // bring to a total of 1. The result is therefore never empty.
    std::vector<float> kernel{0.0f, 1.0f, 0.0f};
    if (s > 0.0f) {
        const int n = static_cast<int>(std::ceil(s)) * 4 - 1;
        // n > 8 means s above 2, as ceil(s) = 2 gives 7 and 3 gives 11. Smaller radii take a
        // Gaussian with three times the sigma of mode 0: s = 1.5 gives 5 * 4 - 1 = 19 taps and
        // sigma 3.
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
        // One linear read between two texels replaces two reads: h values 0.3 and 0.1 give weight
        // 0.4 at offset 2i + 0.25, and 0.4 * (0.75a + 0.25b) = 0.3a + 0.1b.
        const float weight = h[2 * i] + h[2 * i + 1];
        result.weights.push_back(weight);
        // A pair of zero weights would divide 0 by 0 and put a NaN offset into the buffers.
        result.offsets.push_back(weight != 0.0f ? 2.0f * i + h[2 * i + 1] / weight
                                                : 2.0f * static_cast<float>(i));
    }
    add_line_taps(result);
    return result;
}

// Uses the same fold as set_radius, so the two must stay in step. Radius 20 in mode 0 has its
// farthest offset near 28.4, which gives 28 + 2 = 30; radius 40 has the same taps at scale 2 and
// gives 60.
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
    // A wider filter than the kernel holds keeps the bilinear reads everywhere.
    const bool discrete = !taps.line.empty() && taps.line.size() <= kLineTaps;
    // The single zero keeps the buffer non-empty when the filter is too wide; the tap count of 0
    // in span is what marks it as unused.
    const std::vector<float> line = discrete ? taps.line : std::vector<float>{0.0f};
    m_options.line =
        MemoryHolder::Make(get_command_queue(), line.data(), line.size() * sizeof(float), 1);
    const float farthest = *std::max_element(taps.offsets.begin(), taps.offsets.end());
    m_options.span = {taps.first, discrete ? static_cast<std::int32_t>(line.size()) : 0,
                      static_cast<std::int32_t>(std::ceil(farthest)), 0};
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
    const std::int32_t run = m_texelwise ? 1 : kRun;
    execute([&](CommandEncoder& encoder) {
        encoder.set(from, 0);
        encoder.set(to, 1);
        encoder.set(options.weights, 2);
        encoder.set(options.offsets, 3);
        encoder.set(std::int32_t{options.samples}, 4);
        encoder.set(direction, 5);
        encoder.set(run, 6);
        encoder.set(options.line, 7);
        encoder.set(options.span, 8);
        CommandEncoder::Size extent = CommandEncoder::Size::from_texture(to);
        // Rounds up so that a partial run at the right edge still gets a work-item: with runs of
        // 16, width 1921 gives 121 items.
        extent.width = (extent.width + run - 1) / run;
        // A run along y carries two rows.
        if (run > 1 && dx == 0.0f) {
            extent.height = (extent.height + kColumnRows - 1) / kColumnRows;
        }
        return extent;
    });
}

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination,
                            const Options& options) {
    blur(source, destination, options, true);
}

std::shared_ptr<TextureHolder>
FastBlur::process_unexpanded(const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination) {
    return blur(source, destination, m_options, false);
}

std::shared_ptr<TextureHolder> FastBlur::blur(const std::shared_ptr<TextureHolder>& source,
                                              const std::shared_ptr<TextureHolder>& destination,
                                              const Options& options, bool expand) {
    if (!source || !destination) {
        throw std::runtime_error("Kernel kernel_convolve2_line needs a source and a destination");
    }
    const bool wait = get_wait_completed();
    const void* queue = get_command_queue();
    // Tests the radius last given to set_radius, not the options passed in.
    if (std::all_of(m_radius.begin(), m_radius.end(), [](float r) { return r == 0.0f; })) {
        if (source != destination) {
            PassKernel(queue, source, destination, wait, get_library_path()).process();
        }
        return destination;
    }
    const float scale = std::max(options.scale, 1.0f);
    TextureDesc desc = destination->get_desc();
    // Truncates, then keeps at least one texel: at scale 4 a width of 1921 becomes 480 and a width
    // of 3 becomes 1.
    desc.width = std::max<std::size_t>(1, static_cast<std::size_t>(desc.width / scale));
    desc.height = std::max<std::size_t>(1, static_cast<std::size_t>(desc.height / scale));
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    desc.mem_flags = 8;
    TexturePool& pool = TexturePool::shared();
    // The pass along x writes here and the pass along y reads it, so no pass reads the texture it
    // writes, and the source has been read before a destination that is the same texture is
    // overwritten.
    const std::shared_ptr<TextureHolder> horizontal = pool.acquire(queue, desc);

    if (scale > 1.0f) {
        const std::shared_ptr<TextureHolder> reduced = pool.acquire(queue, desc);
        // The run form of the pass kernel's bilinear read: the same texels, several times faster.
        ResampleKernel(queue, source, reduced, MVNT_Bilinear, wait, get_library_path()).process();
        // The source's reduced copy is no longer needed after this pass, so the next one writes
        // back into it and two planes are enough.
        line(reduced, horizontal, options, 1.0f, 0.0f);
        line(horizontal, reduced, options, 0.0f, 1.0f);
        if (!expand) {
            return reduced;
        }
        ResampleKernel(queue, reduced, destination, MVNT_Bilinear, wait, get_library_path())
            .process();
        return destination;
    }
    line(source, horizontal, options, 1.0f, 0.0f);
    line(horizontal, destination, options, 0.0f, 1.0f);
    return destination;
}

} // namespace morvanta
