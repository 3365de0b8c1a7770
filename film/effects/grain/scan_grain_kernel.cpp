#include "film/effects/grain/scan_grain_kernel.h"

#include "core/states/vector_types.h"
#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/grain_random.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const states::Grain& record,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_record(record)
    , m_canvas_size(grain::canvas_size(record)) {
    set_state(record);
}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::set_state(const states::Grain& record) {
    m_record = record;
    m_options = grain::generator_options(m_record);
}

float ScanGrainKernel::noise_scale(std::size_t width, std::size_t height) const {
    const float ratio =
        std::max(static_cast<float>(width) / 1920.0f, static_cast<float>(height) / 1080.0f);
    return ratio * grain::size_position(m_record) * 2.4f;
}

float ScanGrainKernel::softening_radius(std::size_t width, std::size_t height) const {
    return softening_radius(m_record, m_canvas_size, width, height);
}

float ScanGrainKernel::softening_radius(const states::Grain& record,
                                        states::Grain::CanvasSize canvas, std::size_t width,
                                        std::size_t height) {
    const auto w = static_cast<float>(std::max<std::size_t>(width, 1));
    const auto h = static_cast<float>(std::max<std::size_t>(height, 1));
    const float k = std::fmax(canvas.width / w, canvas.height / h);
    return std::max(0.0f, grain::size_position(record) * grain::resolution(record) / k) * 1.87f *
           grain::amount_curve(record);
}

int ScanGrainKernel::halo(const states::Grain& record, std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) {
        return 0;
    }
    return grain::softening_reach(
        softening_radius(record, grain::canvas_size(record), width, height),
        record.resolution_type);
}

std::size_t ScanGrainKernel::texels_per_item() const {
    return 8;
}

void ScanGrainKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) {
        return;
    }
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const std::size_t width = destination->get_width();
    const std::size_t height = destination->get_height();
    const float r = softening_radius(width, height);

    // The noise pass may not read and write one image, so the softened picture has its own
    // texture. A radius of 0 still runs the filter, which then copies.
    const std::shared_ptr<TextureHolder> softened = grain::soften(
        queue, source, destination, std::max(r, 0.0f), m_record.resolution_type, wait, library);

    const states::Grain& record = m_record;
    const float scale = noise_scale(width, height);
    execute([&](CommandEncoder& encoder) {
        encoder.set(softened, 0);
        encoder.set(destination, 1);
        encoder.set(scale, 2);
        encoder.set(grain::amount_curve(record) * 0.5f, 3);
        encoder.set(grain::curve(record.shadows), 4);
        encoder.set(grain::curve(record.midtones), 5);
        encoder.set(grain::curve(record.highlights), 6);
        encoder.set(m_options.cluster_size, 7);
        encoder.set(m_options.colored, 8);
        encoder.set(m_options.color, 9);
        encoder.set(m_options.rotation, 10);
        encoder.set(static_cast<float>(scan_grain_random().draw()), 11);
        const auto w = static_cast<float>(width);
        const auto h = static_cast<float>(height);
        encoder.set(math::float2{std::fmax(w - 1.0f, 1.0f), std::fmax(h - 1.0f, 1.0f)}, 12);
        encoder.set(m_options.cluster_size / 256.0f, 13);
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(destination);
        size.width = (size.width + texels_per_item() - 1) / texels_per_item();
        return size;
    });
}

} // namespace morvanta
