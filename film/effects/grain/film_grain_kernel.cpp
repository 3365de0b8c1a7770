#include "film/effects/grain/film_grain_kernel.h"

#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/grain_random.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination,
                                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, options.eight_bit ? kKernelName8Bit : kKernelName, source, destination,
             wait_until_completed, library_path)
    , m_options(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
    encoder.set(m_options.is_clustered, 2);
    encoder.set(m_options.cluster_size, 3);
    encoder.set(m_options.scale, 4);
    encoder.set(m_options.colored, 5);
    encoder.set(m_options.color, 6);
    encoder.set(m_options.rotation, 7);
    encoder.set(static_cast<float>(film_grain_random().draw()), 8);
}

std::size_t FilmGrainGenerator::texels_per_item() const {
    return 8;
}

void FilmGrainGenerator::process() {
    if (m_region_width == 0 || m_region_height == 0) {
        Kernel::process();
        return;
    }
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination || source == destination) {
        Kernel::process();
        return;
    }
    execute([&](CommandEncoder& encoder) {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        setup(encoder);
        const std::size_t width = std::min(m_region_width, destination->get_width());
        const std::size_t across = texels_per_item();
        return CommandEncoder::Size{(width + across - 1) / across,
                                    std::min(m_region_height, destination->get_height()),
                                    destination->get_depth()};
    });
}

void FilmGrainGenerator::set_region(std::size_t width, std::size_t height) {
    m_region_width = width;
    m_region_height = height;
}

namespace impl {

FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const states::Grain& record,
                                         bool eight_bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain_texture,
                                         const std::shared_ptr<TextureHolder>& overscan_mask,
                                         bool wait_until_completed, const std::string& library_path)
    : morvanta::Kernel(command_queue, eight_bit ? kKernelName8Bit : kKernelName, source,
                       destination, wait_until_completed, library_path)
    , m_record(record)
    , m_grain_texture(grain_texture)
    , m_overscan_mask(overscan_mask) {}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) {
    const states::Grain& grain = m_record;
    OverscanMask::mask_or_placeholder(m_overscan_mask, get_command_queue(), get_source(),
                                      "film grain");
    encoder.set(m_grain_texture, 2);
    encoder.set(grain::resample_scale(grain), 3);
    encoder.set(grain::amount_curve(grain), 4);
    encoder.set(grain::curve(grain.shadows), 5);
    encoder.set(grain::curve(grain.midtones), 6);
    encoder.set(grain::curve(grain.highlights), 7);
    encoder.set(m_overscan_mask, 8);
}

} // namespace impl

FilmGrainKernel::FilmGrainKernel(const void* command_queue, const states::Grain& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_pass", source, destination, wait_until_completed,
             library_path)
    , m_record(record)
    , m_canvas_size(grain::canvas_size(record)) {
    set_state(record);
}

FilmGrainKernel::~FilmGrainKernel() = default;

void FilmGrainKernel::set_state(const states::Grain& record) {
    m_record = record;
    m_options = grain::generator_options(m_record);
}

void FilmGrainKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    m_overscan_mask = mask;
}

void FilmGrainKernel::setup(CommandEncoder&) {}

FilmGrainKernel::Plan FilmGrainKernel::plan(std::size_t width, std::size_t height,
                                            float viewport_width, float viewport_height,
                                            std::size_t max_width, std::size_t max_height) const {
    return plan(m_record, m_canvas_size, width, height, viewport_width, viewport_height, max_width,
                max_height);
}

FilmGrainKernel::Plan FilmGrainKernel::plan(const states::Grain& record,
                                            states::Grain::CanvasSize canvas, std::size_t width,
                                            std::size_t height, float viewport_width,
                                            float viewport_height, std::size_t max_width,
                                            std::size_t max_height) {
    const auto w = static_cast<float>(std::max<std::size_t>(width, 1));
    const auto h = static_cast<float>(std::max<std::size_t>(height, 1));
    Plan plan;
    // fmax takes the second operand when the first is NaN.
    float k = std::fmax(viewport_width * canvas.width / w, viewport_height * canvas.height / h);
    // An empty viewport has no canvas; it would divide by zero below.
    if (!(k > 0.0f) || !std::isfinite(k)) {
        k = 1.0f;
    }
    plan.canvas_ratio = k;

    const float p = grain::amount_position(record);
    const float t = record.resolution_type == 1 ? 1.2f : 1.6f;
    plan.softening_radius =
        std::max(0.0f, grain::size_position(record) * grain::resolution(record) / k) * t *
        (0.3f * p * p + 0.7f * p + 0.05f);

    auto side = [k](std::size_t extent, std::size_t limit) {
        const auto scaled = static_cast<std::size_t>(static_cast<float>(extent) * k);
        return std::clamp<std::size_t>(scaled, 1, std::max<std::size_t>(limit, 1));
    };
    plan.grain_width = side(width, max_width);
    plan.grain_height = side(height, max_height);

    // The resampler reads around trunc(q * extent / scale) for q in [0, 1], one texel either
    // side; one more covers a quotient rounded above 1 by the device.
    const float scale = grain::resample_scale(record);
    auto read = [scale](std::size_t extent) {
        const auto last = static_cast<std::size_t>(static_cast<float>(extent) / scale);
        return std::min(extent, last + 3);
    };
    plan.generated_width = read(plan.grain_width);
    plan.generated_height = read(plan.grain_height);
    return plan;
}

int FilmGrainKernel::halo(const states::Grain& record, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    const Plan p =
        plan(record, grain::canvas_size(record), width, height, 1.0f, 1.0f, width, height);
    return grain::softening_reach(p.softening_radius, record.resolution_type);
}

void FilmGrainKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();

    float viewport_width = 1.0f;
    float viewport_height = 1.0f;
    if (const std::shared_ptr<ViewPortHolder> viewport = get_viewport()) {
        viewport_width = viewport->get_size().x;
        viewport_height = viewport->get_size().y;
    }
    const CommandEncoder::Size limit = get_texture_max_size(TextureDesc::Type::texture2D);
    const Plan plan = this->plan(destination->get_width(), destination->get_height(),
                                 viewport_width, viewport_height, limit.width, limit.height);

    // The resampler may not read and write one image, so the softened picture has its own
    // texture.
    const std::shared_ptr<TextureHolder> softened = grain::soften(
        queue, source, destination, plan.softening_radius, m_record.resolution_type, wait, library);

    TextureDesc grain_desc = destination->get_desc();
    grain_desc.width = plan.grain_width;
    grain_desc.height = plan.grain_height;
    grain_desc.depth = 1;
    grain_desc.type = TextureDesc::Type::texture2D;
    grain_desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    grain_desc.mem_flags = 8;
    grain_desc.label = "film grain texture";
    const std::shared_ptr<TextureHolder> grain_texture = TextureHolder::Make(queue, grain_desc);

    FilmGrainGenerator::Options options = m_options;
    options.eight_bit = grain_desc.pixel_format == TextureDesc::PixelFormat::rgba8uint;
    FilmGrainGenerator generator(queue, options, source, grain_texture, wait, library);
    generator.set_region(plan.generated_width, plan.generated_height);
    generator.process();
    impl::FilmGrainKernelImpl(queue, m_record, options.eight_bit, softened, destination,
                              grain_texture, m_overscan_mask, wait, library)
        .process();
}

} // namespace morvanta
