#include "film/effects/halation/halation_kernel.h"

#include "gpu/framework/channels_transform.h"
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/erode_kernel.h"
#include "gpu/framework/function.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/shader_types.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/bounded_value.h"
#include "gpu/kernels/glow_plane.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace morvanta {

namespace {

constexpr float kBlurAccuracy = 1e-8f;

struct Values {
    float basic_size;
    float smoothness;
    float power;
    float low;
    float high;
};

Values values_of(const states::Halation& record) {
    return {bounded(record.basic_size, 16.0f, 16384.0f, 1080.0f), bounded_mapped(record.smoothness),
            bounded_mapped(record.power), bounded_mapped(record.exposure.low),
            bounded_mapped(record.exposure.high)};
}

// The spread (second moment, in texels squared) of the blur GaussianBlur makes of `radius`.
float blur_variance(float radius) {
    std::vector<float> taps;
    const float factor = GaussianBlur::weights(
        0, taps, std::any(GaussianBlurOptions{{radius, 0.0f, 0.0f, 0.0f}, kBlurAccuracy}));
    const float centre = static_cast<float>(taps.size() / 2);
    float variance = 0.0f;
    for (std::size_t k = 0; k < taps.size(); ++k) {
        const float x = (static_cast<float>(k) - centre) / factor;
        variance += taps[k] * x * x;
    }
    return variance;
}

// The radius on a plane `of_frame` times the frame's working scale for `frame_radius` on the
// frame's. The blurs run through steep exponential curves, where a narrow blur is a soft maximum:
// how far a bright texel reaches into its neighbour is set by the first tap's weight, and a plain
// scaling leaves the neighbour the weight of the frame's texel at its centre, not that of the
// frame's texels it covers (1 to 1 / of_frame away, mean square (s + 1)(2s + 1) / 6). That
// radius overshoots a wider blur, which keeps the frame's spread (second moment) instead.
float scaled_radius(float frame_radius, float of_frame) {
    const float scaled = frame_radius * of_frame;
    if (!(of_frame < 1.0f) || !(frame_radius > 0.0f) || !std::isfinite(frame_radius) ||
        scaled > 8.0f) {
        return scaled;
    }
    const float target = blur_variance(frame_radius) * of_frame * of_frame;
    float low = scaled;
    float high = scaled + 2.0f;
    for (int i = 0; i < 24; ++i) {
        const float mid = 0.5f * (low + high);
        (blur_variance(mid) < target ? low : high) = mid;
    }
    const float spread = 0.5f * (low + high);
    const float s = 1.0f / of_frame;
    const float first_tap = frame_radius / std::sqrt((s + 1.0f) * (2.0f * s + 1.0f) / 6.0f);
    return std::max(scaled, std::min(spread, first_tap));
}

// Red and green are blurred as 2^(x slope - 1), so the bright end spreads furthest.
ChannelsTransform blur_transform(float red_slope, float green_slope) {
    ChannelsTransform transform;
    transform.trtype = MVNT_log_linear;
    transform.slope = {red_slope, green_slope, 0.0f, 0.0f};
    transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    transform.transform = {1, 1, 0, 0};
    transform.direction = MVNT_Forward;
    transform.transform_at_split = true;
    transform.transform_at_merge = true;
    return transform;
}

// A pass taking a run of texels along x per work-item (sixteen for the run forms in
// FilmHalation.cl, 1 for their texelwise forms).
class RunKernel : public Kernel {
public:
    RunKernel(const void* queue, const char* name, bool wait, const std::string& library,
              std::size_t run)
        : Kernel(queue, name, nullptr, nullptr, wait, library)
        , m_run(run) {}

protected:
    std::size_t texels_per_item() const override { return m_run; }

private:
    std::size_t m_run;
};

// Texels along x per work-item of the layer, mask and contrast passes (HALATION_LAYER_RUN in
// their code).
constexpr std::size_t kRun = 16;

std::shared_ptr<TextureHolder> working_texture(const void* queue, TextureDesc desc,
                                               std::size_t width, std::size_t height,
                                               const char* label) {
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.type = TextureDesc::Type::texture2D;
    desc.mem_flags = 8;
    desc.label = label;
    return TexturePool::shared().acquire(queue, desc);
}

// Texels along x per work-item of the blur passes (HALATION_BLUR_RUN in their code).
constexpr std::size_t kBlurRun = 16;

// The blur of red and green through their log curves in three passes over pooled textures
// (kernel_halation_blur_* in FilmHalation.cl), where GaussianBlur splits every channel into a
// plane and merges it back texel by texel; radii that would halve the planes, and the tests'
// reference, go through GaussianBlur.
class CurvedBlur {
public:
    // One blur's radii and curve slopes, red then green.
    struct Blur {
        float red_radius;
        float green_radius;
        float red_slope;
        float green_slope;
    };

    CurvedBlur(const void* queue, bool wait, const std::string& library)
        : m_queue(queue)
        , m_wait(wait)
        , m_library(library)
        , m_split(queue, "kernel_halation_blur_split", wait, library)
        , m_pair_split(queue, "kernel_halation_pair_split", wait, library)
        , m_pair_columns(queue, "kernel_halation_pair_columns", wait, library)
        , m_rows(queue, "kernel_halation_blur_rows", wait, library)
        , m_columns(queue, "kernel_halation_blur_columns", wait, library) {}

    void use_reference() { m_reference = true; }

    void run(const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
             float red_radius, float green_radius, float red_slope, float green_slope) {
        const Blur blur{red_radius, green_radius, red_slope, green_slope};
        const std::optional<Taps> taps = three_passes(blur, false);
        if (!taps) {
            gaussian(from, to, blur);
            return;
        }
        const std::shared_ptr<TextureHolder> curved = working(to);
        split(from, curved, *taps);
        blur_curved(curved, from, to, *taps);
    }

    // The blur of the mask into mask_to and of the contrast of `source` (low to 1, as resampled
    // to `to`'s size) into `to`, which the same `first` blur starts and `second` goes on with:
    // what run() of the mask, resampling, kernel_halation_contrast and two runs give, where the
    // two first blurs share their passes and the second's split is the first's last pass. False
    // (nothing run) where that does not hold: a blur without its three passes, or a source that
    // the resampled copy would round.
    bool mask_and_contrast(const std::shared_ptr<TextureHolder>& mask,
                           const std::shared_ptr<TextureHolder>& mask_to,
                           const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& to, float low, float high,
                           const Blur& first, const Blur& second) {
        const std::optional<Taps> a = three_passes(first, true);
        const std::optional<Taps> b = three_passes(second, false);
        if (!a || !b || source->get_desc().pixel_format != TextureDesc::PixelFormat::rgba32float ||
            to->get_desc().pixel_format != TextureDesc::PixelFormat::rgba32float) {
            return false;
        }
        std::shared_ptr<TextureHolder> curved = working(to);
        m_pair_split.execute([&](CommandEncoder& encoder) {
            encoder.set(mask, 0);
            encoder.set(source, 1);
            encoder.set(curved, 2);
            encoder.set(low, 3);
            encoder.set(high, 4);
            encoder.set(a->slope, 5);
            encoder.set(a->curved, 6);
            return extent(curved);
        });
        std::shared_ptr<TextureHolder> rows = this->rows(curved, *a);
        // Each pass's input goes back to the pool once the pass reading it is queued (the queue
        // runs in order), so the next pass's texture takes its memory instead of fresh pages.
        curved.reset();
        const std::shared_ptr<TextureHolder> second_curved = working(to);
        m_pair_columns.execute([&](CommandEncoder& encoder) {
            encoder.set(rows, 0);
            encoder.set(second_curved, 1);
            encoder.set(a->buffer, 2);
            encoder.set(a->count, 3);
            encoder.set(mask, 4);
            encoder.set(mask_to, 5);
            encoder.set(source, 6);
            encoder.set(low, 7);
            encoder.set(high, 8);
            encoder.set(a->slope, 9);
            encoder.set(a->curved, 10);
            encoder.set(a->filtered, 11);
            encoder.set(b->slope, 12);
            encoder.set(b->curved, 13);
            return extent(second_curved);
        });
        rows.reset();
        blur_curved(second_curved, second_curved, to, *b);
        return true;
    }

private:
    // The weights of both channels and what each pass takes of them.
    struct Taps {
        std::shared_ptr<MemoryHolder> buffer;
        std::int32_t count = 0;
        std::array<std::int32_t, 2> filtered{};
        std::array<std::int32_t, 2> curved{};
        std::array<float, 2> slope{};
    };

    // The three passes' taps, none where GaussianBlur runs; `paired`: red's and green's weights
    // also in blue and alpha, for two blurs in one texture.
    std::optional<Taps> three_passes(const Blur& blur, bool paired) const {
        const std::array<float, 4> radii{blur.red_radius, blur.green_radius, 0.0f, 0.0f};
        const std::any options(GaussianBlurOptions{radii, kBlurAccuracy});
        std::array<std::vector<float>, 2> taps;
        bool planes_kept = true;
        for (int channel = 0; channel < 2; ++channel) {
            planes_kept =
                planes_kept && GaussianBlur::weights(channel, taps[channel], options) == 1.0f;
        }
        if (m_reference || !planes_kept || (taps[0].empty() && taps[1].empty())) {
            return std::nullopt;
        }
        const std::size_t count = std::max(taps[0].size(), taps[1].size());
        std::vector<float> weights(4 * count, 0.0f);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            const std::size_t pad = (count - taps[channel].size()) / 2;
            for (std::size_t k = 0; k < taps[channel].size(); ++k) {
                weights[4 * (pad + k) + channel] = taps[channel][k];
                if (paired) {
                    weights[4 * (pad + k) + channel + 2] = taps[channel][k];
                }
            }
        }
        Taps result;
        result.buffer =
            MemoryHolder::Make(m_queue, weights.data(), weights.size() * sizeof(float), 1);
        result.count = static_cast<std::int32_t>(count);
        result.filtered = {taps[0].empty() ? 0 : 1, taps[1].empty() ? 0 : 1};
        // As the plane form: a channel is curved where it is blurred and its slope is set.
        result.curved = {result.filtered[0] != 0 && blur.red_slope != 0.0f ? 1 : 0,
                         result.filtered[1] != 0 && blur.green_slope != 0.0f ? 1 : 0};
        result.slope = {blur.red_slope, blur.green_slope};
        return result;
    }

    void gaussian(const std::shared_ptr<TextureHolder>& from,
                  const std::shared_ptr<TextureHolder>& to, const Blur& blur) const {
        GaussianBlur(m_queue, from, to, {blur.red_radius, blur.green_radius, 0.0f, 0.0f},
                     blur_transform(blur.red_slope, blur.green_slope), MVNT_ADDRESS_CLAMP,
                     kBlurAccuracy, m_wait, m_library)
            .process();
    }

    std::shared_ptr<TextureHolder> working(const std::shared_ptr<TextureHolder>& like) const {
        TextureDesc desc = like->get_desc();
        desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
        desc.mem_flags = 8;
        desc.label = "halation blur";
        return TexturePool::shared().acquire(m_queue, desc);
    }

    static CommandEncoder::Size extent(const std::shared_ptr<TextureHolder>& texture) {
        return {(texture->get_width() + kBlurRun - 1) / kBlurRun, texture->get_height(), 1};
    }

    void split(const std::shared_ptr<TextureHolder>& from,
               const std::shared_ptr<TextureHolder>& curved, const Taps& taps) {
        m_split.execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(curved, 1);
            encoder.set(taps.slope, 2);
            encoder.set(taps.curved, 3);
            return extent(curved);
        });
    }

    std::shared_ptr<TextureHolder> rows(const std::shared_ptr<TextureHolder>& curved,
                                        const Taps& taps) {
        const std::shared_ptr<TextureHolder> rows = working(curved);
        m_rows.execute([&](CommandEncoder& encoder) {
            encoder.set(curved, 0);
            encoder.set(rows, 1);
            encoder.set(taps.buffer, 2);
            encoder.set(taps.count, 3);
            return extent(rows);
        });
        return rows;
    }

    // The rows and columns of a curved texture into `to`, the channels without taps from
    // `source`.
    void blur_curved(const std::shared_ptr<TextureHolder>& curved,
                     const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& to, const Taps& taps) {
        const std::shared_ptr<TextureHolder> rows = this->rows(curved, taps);
        m_columns.execute([&](CommandEncoder& encoder) {
            encoder.set(rows, 0);
            encoder.set(to, 1);
            encoder.set(taps.buffer, 2);
            encoder.set(taps.count, 3);
            encoder.set(source, 4);
            encoder.set(taps.slope, 5);
            encoder.set(taps.curved, 6);
            encoder.set(taps.filtered, 7);
            return extent(to);
        });
    }

    const void* m_queue;
    bool m_wait;
    std::string m_library;
    bool m_reference = false;
    Function m_split;
    Function m_pair_split;
    Function m_pair_columns;
    Function m_rows;
    Function m_columns;
};

} // namespace

HalationKernel::HalationKernel(const void* command_queue, const states::Halation& record,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination,
                               bool wait_until_completed, const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, MVNT_Bilinear, wait_until_completed,
                     library_path)
    , m_record(record)
    , m_final_destination(destination)
    , m_layer_kernel(std::make_shared<RunKernel>(command_queue, kLayerKernelName,
                                                 wait_until_completed, library_path, kRun))
    , m_mask_kernel(std::make_shared<RunKernel>(command_queue, kMaskKernelName,
                                                wait_until_completed, library_path, kRun))
    , m_contrast_kernel(std::make_shared<RunKernel>(command_queue, kContrastKernelName,
                                                    wait_until_completed, library_path, kRun))
    , m_blend_kernel(std::make_shared<BlendKernel>(command_queue, nullptr, nullptr, nullptr,
                                                   nullptr, 0.0f, MVNT_Normal, MVNT_Bicubic, false,
                                                   "")) {
    Kernel::set_destination(m_resampled);
    bind_arguments();
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::bind_arguments() {
    auto exposure = [this](CommandEncoder& encoder, const std::shared_ptr<Kernel>& kernel) {
        const Values v = values_of(m_record);
        encoder.set(v.low, 2);
        encoder.set(v.high, 3);
        return CommandEncoder::Size::from_texture(kernel->get_destination());
    };
    m_mask_kernel->argument_callback = [this, exposure](CommandEncoder& encoder) {
        return exposure(encoder, m_mask_kernel);
    };
    m_contrast_kernel->argument_callback = [this, exposure](CommandEncoder& encoder) {
        return exposure(encoder, m_contrast_kernel);
    };
    m_layer_kernel->argument_callback = [this](CommandEncoder& encoder) {
        const states::Halation& record = m_record;
        const Values v = values_of(record);
        const float low_power = std::min(record.power.lo, record.power.hi);
        OverscanMask::mask_or_placeholder(m_overscan_mask, get_command_queue(), get_source(),
                                          "halation");
        encoder.set(m_resampled, 2);
        encoder.set(m_halation, 3);
        encoder.set(m_halation_mask, 4);
        encoder.set(static_cast<std::uint32_t>(record.mask_view.mode ? 1 : 0), 5);
        encoder.set(bounded_mapped(record.opacity), 6);
        encoder.set(bounded_mapped(record.exposure.threshold), 7);
        encoder.set(v.low, 8);
        encoder.set(v.high, 9);
        encoder.set(bounded_mapped(record.global_diffusion), 10);
        encoder.set(1.0f / (v.power - low_power + 1.0f), 11);
        encoder.set(bounded_mapped(record.blue_compensation), 12);
        encoder.set(v.power, 13);
        encoder.set(m_overscan_mask, 14);
        return CommandEncoder::Size::from_texture(m_layer_kernel->get_destination());
    };
}

void HalationKernel::use_reference_passes() {
    m_reference = true;
}

void HalationKernel::use_texelwise_passes() {
    auto texelwise = [this](const char* name) {
        return std::make_shared<RunKernel>(get_command_queue(), name, get_wait_completed(),
                                           get_library_path(), 1);
    };
    m_layer_kernel = texelwise(kLayerTexelwiseKernelName);
    m_mask_kernel = texelwise(kMaskTexelwiseKernelName);
    m_contrast_kernel = texelwise(kContrastTexelwiseKernelName);
    m_texelwise = true;
    bind_arguments();
}

void HalationKernel::set_state(const states::Halation& record) {
    m_record = record;
}

void HalationKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscan_mask = mask;
}

std::shared_ptr<TextureHolder> HalationKernel::get_destination() const {
    return m_final_destination;
}

void HalationKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    m_final_destination = destination;
}

HalationKernel::Plan HalationKernel::plan(std::size_t width, std::size_t height) const {
    return plan(m_record, get_viewport().get(), width, height);
}

HalationKernel::Plan HalationKernel::plan(const states::Halation& record,
                                          const ViewPortHolder* viewport, std::size_t width,
                                          std::size_t height) {
    const Values v = values_of(record);
    Plan plan;
    const GlowPlane plane = glow_plane(v.basic_size, viewport, width, height);
    plan.working_width = plane.width;
    plan.working_height = plane.height;
    // Radii are set for the frame's height: the region's working rows per row of its share.
    const float f = static_cast<float>(plan.working_height) / (plane.share * v.basic_size);
    // The global spread is set in the frame's working texels: a view smaller than those draws it
    // as far across the frame as the written file does.
    const float r1 = bounded_mapped(record.local_diffusion) * ((v.smoothness / 3.0f + 1.0f) * f) +
                     bounded_mapped(record.global_diffusion) * 0.7734f * plane.of_frame;
    const float r2 = r1 * bounded_mapped(record.hue);
    // Each radius as the frame's working plane has it, then brought to this plane.
    const float frame = plane.of_frame > 0.0f ? 1.0f / plane.of_frame : 1.0f;
    plan.r1 = scaled_radius(r1 * frame, plane.of_frame);
    plan.r2 = scaled_radius(r2 * frame, plane.of_frame);
    plan.second_r1 = scaled_radius((v.power + 1.0f) * r1 * frame, plane.of_frame);
    plan.second_r2 = scaled_radius((v.power + 1.0f) * r2 * frame, plane.of_frame);
    plan.dilate_size = static_cast<std::size_t>(
        std::max(1.0f, std::round((std::floor((1.0f - v.high) * 3.0f) + 4.0f) * plane.of_frame)));
    return plan;
}

int HalationKernel::halo(const states::Halation& record, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    const Plan p = plan(record, nullptr, width, height);
    // In working texels, along the longest path: the erosions, the dilated mask, the two blurs
    // in a row and the bilinear read back.
    const int working = 2 + static_cast<int>(p.dilate_size) +
                        GaussianBlur::reach(std::max(p.r1, p.r2), kBlurAccuracy) +
                        GaussianBlur::reach(std::max(p.second_r1, p.second_r2), kBlurAccuracy) + 1;
    const float scale = static_cast<float>(height) / static_cast<float>(p.working_height);
    return static_cast<int>(std::ceil(static_cast<float>(working) * scale));
}

void HalationKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    if (!source) {
        m_resampled.reset();
        m_halation.reset();
        m_halation_mask.reset();
        Kernel::set_destination(nullptr);
        // The downscale pass has neither texture: the framework's own error.
        get_encoder_size();
        return;
    }
    if (!m_final_destination) {
        throw std::runtime_error("Kernel " + get_name() + " needs a destination texture");
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const Values v = values_of(m_record);
    const Plan plan = this->plan(source->get_width(), source->get_height());

    const TextureDesc desc = source->get_desc();
    TextureDesc half = desc;
    half.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const std::size_t w = plan.working_width;
    const std::size_t h = plan.working_height;
    // A view no larger than the frame's working scale works at its own size, where the last
    // blend would give the source back.
    const bool own_size = w == desc.width && h == desc.height && !m_reference;
    // A blend at opacity 0 gives its base back (red, green and blue; the alpha is not read), so
    // without smoothness neither erosion is made.
    const bool smooth = v.smoothness != 0.0f || m_reference;
    m_halation = working_texture(queue, desc, w, h, "halation layer");
    m_halation_mask = working_texture(queue, half, w, h, "halation mask");
    // Free until the last blend.
    const std::shared_ptr<TextureHolder> spare =
        working_texture(queue, desc, w, h, "halation blurred");
    auto blend = [&](const std::shared_ptr<TextureHolder>& base,
                     const std::shared_ptr<TextureHolder>& overlay,
                     const std::shared_ptr<TextureHolder>& into) {
        m_blend_kernel->set_overlay(overlay);
        m_blend_kernel->set_opacity(v.smoothness);
        static_cast<Kernel&>(*m_blend_kernel).process(base, into);
    };
    CurvedBlur blur(queue, wait, library);
    if (m_reference) {
        blur.use_reference();
    }

    try {
        // Even at the source's size the resampled picture is no copy of it (a tenth of a texel
        // towards the origin).
        auto resample = [&] {
            m_resampled = working_texture(queue, desc, w, h, "halation resampled");
            Kernel::set_destination(m_resampled);
            // get_destination answers the final destination, so the base's pass is bound here.
            execute([&](CommandEncoder& encoder) {
                encoder.set(source, 0);
                encoder.set(m_resampled, 1);
                return CommandEncoder::Size::from_texture(m_resampled);
            });
        };
        std::shared_ptr<TextureHolder> smoothed;
        if (smooth) {
            resample();
            smoothed = working_texture(queue, desc, w, h, "halation smoothed");
            ErodeKernel(queue, m_resampled, m_halation, 1, 1, wait, library).process();
            blend(m_resampled, m_halation, smoothed);
        }
        m_mask_kernel->process(source, m_halation_mask);
        DilateKernel(queue, m_halation_mask, m_halation_mask, plan.dilate_size, 1, wait, library)
            .process();

        const float p1 = v.power + 1.0f;
        const CurvedBlur::Blur first{plan.r1, plan.r2, 6.35f * p1, 4.35f * p1};
        const CurvedBlur::Blur second{plan.second_r1, plan.second_r2, 3.35f, 2.35f};
        // Out of place: a blur in place first copies the texture it writes.
        std::shared_ptr<TextureHolder> blurred_mask =
            working_texture(queue, half, w, h, "halation mask blurred");
        // Unsmoothed, the resampled picture is read by the contrast alone, which makes it itself.
        if (smooth || m_texelwise ||
            !blur.mask_and_contrast(m_halation_mask, blurred_mask, source, m_halation, v.low,
                                    v.high, first, second)) {
            blur.run(m_halation_mask, blurred_mask, first.red_radius, first.green_radius,
                     first.red_slope, first.green_slope);
            if (!smooth) {
                resample();
            }
            m_contrast_kernel->process(smooth ? smoothed : m_resampled, m_halation);
            blur.run(m_halation, spare, first.red_radius, first.green_radius, first.red_slope,
                     first.green_slope);
            blur.run(spare, m_halation, second.red_radius, second.green_radius, second.red_slope,
                     second.green_slope);
        }
        std::swap(m_halation_mask, blurred_mask);

        if (smooth) {
            ErodeKernel(queue, smoothed, smoothed, 1, 1, wait, library).process();
            m_resampled = spare;
            blend(source, smoothed, m_resampled);
        } else if (!own_size) {
            // The source as the blend samples its base; the overlay, any finite picture of the
            // working size, is not weighed in.
            m_resampled = spare;
            blend(source, m_halation, m_resampled);
        } else {
            // The blend reads a base of its own size texel for texel.
            m_resampled = source;
        }
        m_layer_kernel->process(source, m_final_destination);
    } catch (...) {
        Kernel::set_destination(nullptr);
        throw;
    }
    m_resampled.reset();
    m_halation.reset();
    m_halation_mask.reset();
    Kernel::set_destination(nullptr);
}

} // namespace morvanta
