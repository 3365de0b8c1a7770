/*
 * Softens the source into a separate texture, then runs one pass that lays noise over it, with
 * both scaled to the whole frame instead of the destination alone. The placement comes from the
 * film grain's plan: its canvas ratio sets the softening radius, and its last texel gives the
 * frame extent that sets the noise scale. The softening_radius overloads end in one formula, which
 * halo uses too, so the announced reach follows the radius that process applies. The record and
 * the options derived from it change together in set_state, while the canvas size is fixed at
 * construction.
 */
#include "film/effects/grain/scan_grain_kernel.h"

#include "core/states/vector_types.h"
#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/grain_random.h"
#include "gpu/framework/view_port_holder.h"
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
    // Derives m_options, which the initialiser list does not set.
    set_state(record);
}

ScanGrainKernel::~ScanGrainKernel() = default;

void ScanGrainKernel::set_state(const states::Grain& record) {
    m_record = record;
    m_options = grain::generator_options(m_record);
}

// Takes the larger of the two ratios to a 1920 x 1080 frame. At size position 1, 3840 x 2160 gives
// 2 * 2.4 = 4.8, and an upright 1080 x 1920 gives about 1.78 * 2.4 = 4.27.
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
    // A side of 0 counts as 1, so the divisions below stay defined.
    const auto w = static_cast<float>(std::max<std::size_t>(width, 1));
    const auto h = static_cast<float>(std::max<std::size_t>(height, 1));
    // The axis with more canvas pixels per frame pixel decides: a canvas of 4096 x 4096 over a
    // frame of 1024 x 2048 gives max(4, 2) = 4.
    return softening_radius(record, std::fmax(canvas.width / w, canvas.height / h));
}

// A larger ratio, meaning a smaller frame for the same canvas, gives a smaller radius. With size
// position 1, resolution 16, ratio 4 and amount curve 1, it is 16 / 4 * 1.87 = 7.48. The max turns
// a negative quotient into 0, and a NaN as well, because the comparison with it fails and the
// first argument is returned.
float ScanGrainKernel::softening_radius(const states::Grain& record, float canvas_ratio) {
    return std::max(0.0f, grain::size_position(record) * grain::resolution(record) / canvas_ratio) *
           1.87f * grain::amount_curve(record);
}

int ScanGrainKernel::halo(const states::Grain& record, std::size_t width, std::size_t height) {
    // Returns before the radius is computed, which would treat the empty side as one pixel.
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

    // The film grain's placement of the destination in the frame: the two grains of one view
    // stand on the same pixels of the frame.
    const FilmGrainKernel::Frame frame = FilmGrainKernel::Frame::of(get_viewport().get());
    const FilmGrainKernel::Plan plan =
        FilmGrainKernel::plan(m_record, m_canvas_size, width, height, frame, width, height);
    // The ratio comes from the plan because a tile's own size, being smaller than the frame's,
    // would give a larger ratio and so a weaker softening than the frame has.
    const float r = softening_radius(m_record, plan.canvas_ratio);
    // A whole frame keeps its own extent: one pixel wide, its last texel is still at 1.
    const float full_w = plan.whole ? static_cast<float>(width) : plan.last_x + 1.0f;
    // For a tile or a view, the extent is the position of the frame's last texel plus one: a
    // last_y of 1079 gives 1080.
    const float full_h = plan.whole ? static_cast<float>(height) : plan.last_y + 1.0f;

    // The noise pass may not read and write one image, so the softened picture has its own
    // texture. A radius of 0 still runs the filter, which then copies.
    const std::shared_ptr<TextureHolder> softened = grain::soften(
        queue, source, destination, std::max(r, 0.0f), m_record.resolution_type, wait, library);

    const states::Grain& record = m_record;
    // The casts drop any fraction of the extent before the scale is taken.
    const float scale =
        noise_scale(static_cast<std::size_t>(full_w), static_cast<std::size_t>(full_h));
    execute([&](CommandEncoder& encoder) {
        // The indices follow the parameter order of kernel_scan_grain, so a change on one side
        // needs the same change on the other.
        encoder.set(softened, 0);
        encoder.set(destination, 1);
        encoder.set(scale, 2);
        // Halving brings the curve's span of 0.2 to 1 down to 0.1 to 0.5.
        encoder.set(grain::amount_curve(record) * 0.5f, 3);
        encoder.set(grain::curve(record.shadows), 4);
        encoder.set(grain::curve(record.midtones), 5);
        encoder.set(grain::curve(record.highlights), 6);
        encoder.set(m_options.cluster_size, 7);
        encoder.set(m_options.colored, 8);
        encoder.set(m_options.color, 9);
        encoder.set(m_options.rotation, 10);
        // Held, so that the tiles of one Apply and the view of the same state share one pattern.
        encoder.set(static_cast<float>(scan_grain_random().held_draw()), 11);
        encoder.set(math::float2{plan.last_x, plan.last_y}, 12);
        // The cluster size goes in twice, as it is at 7 and divided by 256 here: a size of 2 gives
        // 0.0078125.
        encoder.set(m_options.cluster_size / 256.0f, 13);
        encoder.set(math::float2{plan.offset_x, plan.offset_y}, 14);
        encoder.set(math::float2{plan.step_x, plan.step_y}, 15);
        encoder.set(math::float2{full_w, full_h}, 16);
        CommandEncoder::Size size = CommandEncoder::Size::from_texture(destination);
        // Rounded up so that a partial run at the end of a row still gets a work-item: 1921 texels
        // give 1928 / 8 = 241 items, where plain division would give 240 and leave the last texel
        // unwritten. That last item's run extends past the row's end.
        size.width = (size.width + texels_per_item() - 1) / texels_per_item();
        return size;
    });
}

} // namespace morvanta
