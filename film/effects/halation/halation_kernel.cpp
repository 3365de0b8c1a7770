#include "film/effects/halation/halation_kernel.h"

#include "gpu/framework/channels_transform.h"
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/erode_kernel.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/shader_types.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/kernels/bounded_value.h"
#include "gpu/kernels/glow_plane.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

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

// Red and green are blurred as 2^(x slope - 1), so the bright end spreads furthest.
ChannelsTransform blur_transform(float red_slope, float green_slope, float blue_slope) {
    ChannelsTransform transform;
    transform.trtype = MVNT_log_linear;
    transform.slope = {red_slope, green_slope, blue_slope, 0.0f};
    transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    transform.transform = {1, 1, 0, 0};
    transform.direction = MVNT_Forward;
    transform.transform_at_split = true;
    transform.transform_at_merge = true;
    return transform;
}

// The full-resolution layer takes a run of texels along x per work-item (MVNT_RUN in its code).
class LayerKernel : public Kernel {
public:
    LayerKernel(const void* queue, const char* name, bool wait, const std::string& library,
                std::size_t run)
        : Kernel(queue, name, nullptr, nullptr, wait, library)
        , m_run(run) {}

protected:
    std::size_t texels_per_item() const override { return m_run; }

private:
    std::size_t m_run;
};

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

} // namespace

HalationKernel::HalationKernel(const void* command_queue, const states::Halation& record,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination,
                               bool wait_until_completed, const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, MVNT_Bilinear, wait_until_completed,
                     library_path)
    , m_record(record)
    , m_final_destination(destination)
    , m_layer_kernel(std::make_shared<LayerKernel>(command_queue, kLayerKernelName,
                                                   wait_until_completed, library_path, 8))
    , m_mask_kernel(std::make_shared<Kernel>(command_queue, kMaskKernelName, nullptr, nullptr,
                                             wait_until_completed, library_path))
    , m_contrast_kernel(std::make_shared<Kernel>(command_queue, kContrastKernelName, nullptr,
                                                 nullptr, wait_until_completed, library_path))
    , m_blend_kernel(std::make_shared<BlendKernel>(command_queue, nullptr, nullptr, nullptr,
                                                   nullptr, 0.0f, MVNT_Normal, MVNT_Bicubic, false,
                                                   "")) {
    Kernel::set_destination(m_resampled);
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
    bind_layer_arguments();
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::bind_layer_arguments() {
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

void HalationKernel::use_texelwise_layer() {
    m_layer_kernel = std::make_shared<LayerKernel>(get_command_queue(), kLayerTexelwiseKernelName,
                                                   get_wait_completed(), get_library_path(), 1);
    bind_layer_arguments();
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
    plan.r1 = bounded_mapped(record.local_diffusion) * ((v.smoothness / 3.0f + 1.0f) * f) +
              bounded_mapped(record.global_diffusion) * 0.7734f;
    plan.r2 = plan.r1 * bounded_mapped(record.hue);
    plan.second_r1 = (v.power + 1.0f) * plan.r1;
    plan.second_r2 = (v.power + 1.0f) * plan.r2;
    plan.dilate_size = static_cast<std::size_t>(std::floor((1.0f - v.high) * 3.0f)) + 4;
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
    m_halation = working_texture(queue, desc, w, h, "halation layer");
    m_resampled = working_texture(queue, desc, w, h, "halation resampled");
    m_halation_mask = working_texture(queue, half, w, h, "halation mask");
    // The blends read the texture they would write, so they write this one and swap.
    std::shared_ptr<TextureHolder> spare = working_texture(queue, desc, w, h, "halation blend");
    auto blend_into_resampled = [&](const std::shared_ptr<TextureHolder>& base,
                                    const std::shared_ptr<TextureHolder>& overlay) {
        m_blend_kernel->set_overlay(overlay);
        m_blend_kernel->set_opacity(v.smoothness);
        static_cast<Kernel&>(*m_blend_kernel).process(base, spare);
        std::swap(m_resampled, spare);
    };

    try {
        Kernel::set_destination(m_resampled);
        // get_destination answers the final destination, so the base's pass is bound here.
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(m_resampled, 1);
            return CommandEncoder::Size::from_texture(m_resampled);
        });
        ErodeKernel(queue, m_resampled, m_halation, 1, 1, wait, library).process();
        blend_into_resampled(m_resampled, m_halation);
        m_mask_kernel->process(source, m_halation_mask);
        DilateKernel(queue, m_halation_mask, m_halation_mask, plan.dilate_size, 1, wait, library)
            .process();

        const float p1 = v.power + 1.0f;
        // Out of place: a blur in place first copies the texture it writes.
        std::shared_ptr<TextureHolder> blurred_mask =
            working_texture(queue, half, w, h, "halation mask blurred");
        GaussianBlur blur(queue, m_halation_mask, blurred_mask, {plan.r1, plan.r2, 0.0f, 0.0f},
                          blur_transform(6.35f * p1, 4.35f * p1, 4.0f), MVNT_ADDRESS_CLAMP,
                          kBlurAccuracy, wait, library);
        blur.process();
        std::swap(m_halation_mask, blurred_mask);
        m_contrast_kernel->process(m_resampled, m_halation);
        // The blend's spare is free until the last blend.
        static_cast<Kernel&>(blur).process(m_halation, spare);
        blur.set_channels_transform(blur_transform(3.35f, 2.35f, 1.0f));
        blur.set_radius({plan.second_r1, plan.second_r2, 0.0f, 0.0f});
        static_cast<Kernel&>(blur).process(spare, m_halation);

        ErodeKernel(queue, m_resampled, m_resampled, 1, 1, wait, library).process();
        blend_into_resampled(source, m_resampled);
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
