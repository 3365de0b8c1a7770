/*
 * Turns the vignette record into gradient arguments and draws it in three settings: on a frame, on
 * a picture the gate has placed, and on such a picture with the gate's frame laid over it. Each
 * goes through vignette_arguments and set_gradient, so the look is worked out in one place.
 * VignetteKernel keeps its record inside the object that inside_gate hands out, so set_state also
 * changes what the gate draws.
 */
#include "film/effects/vignette/vignette_kernel.h"

#include "core/states/vector_types.h"
#include "gpu/kernels/temporary_output.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace morvanta {

namespace {

// A feather no larger than this counts as none.
constexpr float kEpsilon = 1.1920929e-7f;

// The gradient's arguments as the kernels take them.
struct VignetteArguments {
    math::float2 centre;
    float start = 0.0f;
    float end = 0.0f;
    float exposure = 0.0f;
    float ratio = 0.0f;
    float opacity = 1.0f;
};

// Takes the record by value because the mask view overrides its feather here. While the mask is
// shown or the position is in progress, the gradient gets the least feather, full opacity and an
// exposure of -3, whatever the sliders say.
VignetteArguments vignette_arguments(states::Vignette vignette) {
    const bool mask_display = vignette.mask_view.mode || vignette.position.in_progress;
    if (mask_display) {
        vignette.gradient.feather.value = vignette.gradient.feather.min;
    }
    const float g0 = vignette.gradient.size.mapped();
    // A negative feather would reverse the gradient's ends.
    const float g1 = std::max(vignette.gradient.feather.mapped(), 0.0f);
    // Without a feather both ends would fall on the same value and leave a ramp of no width, so
    // they are set slightly apart: a size of 0.5 gives 0.4999 to 0.501. With a feather of 0.2 the
    // ends are 0.3 and 0.7.
    const bool hard = std::fabs(g1) <= kEpsilon;
    VignetteArguments a;
    const auto& coord = vignette.position.coord;
    // From -1..1 to 0..1 across the frame: 0 becomes 0.5, and 0.5 becomes 0.75.
    a.centre = math::float2{(coord.x + 1.0f) * 0.5f, (coord.y + 1.0f) * 0.5f};
    a.start = hard ? g0 - 0.0001f : g0 - g1;
    a.end = hard ? g0 + 0.001f : g0 + g1;
    a.opacity = mask_display ? 1.0f : vignette.opacity.mapped();
    a.exposure = mask_display ? -3.0f : vignette.exposure.value;
    // Moves the neutral point to 0: a mapped 0.5 gives 0, and a mapped 1 gives 1.
    a.ratio = (vignette.ratio.mapped() - 0.5f) * 2.0f;
    return a;
}

// The six gradient arguments, from index `first` on, in the kernels' order.
void set_gradient(CommandEncoder& encoder, const VignetteArguments& a, int first) {
    encoder.set(a.centre, first);
    encoder.set(a.start, first + 1);
    encoder.set(a.end, first + 2);
    encoder.set(a.exposure, first + 3);
    encoder.set(a.ratio, first + 4);
    encoder.set(a.opacity, first + 5);
}

// The vignette on a placed picture with the gate's frame laid over it, in one pass
// ("kernel_vignette_framed").
class VignetteFramedKernel final : public Kernel {
public:
    VignetteFramedKernel(const void* command_queue, const states::Vignette& record,
                         const std::shared_ptr<TextureHolder>& picture,
                         const std::shared_ptr<TextureHolder>& frame,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t left,
                         std::size_t top, bool wait_until_completed,
                         const std::string& library_path)
        : Kernel(command_queue, "kernel_vignette_framed", picture, destination,
                 wait_until_completed, library_path)
        , m_record(record)
        , m_frame(frame)
        , m_origin{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)} {}

    using Kernel::process;

    void setup(CommandEncoder& encoder) override {
        const VignetteArguments a = vignette_arguments(m_record);
        // A picture 1000 wide under a frame 1200 wide gives a horizontal offset of -100: negative
        // where the frame is the larger.
        const std::shared_ptr<TextureHolder> picture = get_source();
        // Centred on the picture as OverscanOverlayKernel centres it.
        const std::array<float, 2> offset{
            (static_cast<float>(picture->get_width()) - static_cast<float>(m_frame->get_width())) *
                0.5f,
            (static_cast<float>(picture->get_height()) -
             static_cast<float>(m_frame->get_height())) *
                0.5f};
        // The frame takes index 2, so the gradient fills 3 to 8, one later than in VignetteKernel.
        // The indices have to match the device kernel's parameters.
        encoder.set(m_frame, 2);
        set_gradient(encoder, a, 3);
        encoder.set(offset, 9);
        encoder.set(m_origin, 10);
    }

protected:
    std::size_t texels_per_item() const override { return 16; }

private:
    states::Vignette m_record;
    // Held here because the base class is given just the picture and the destination.
    std::shared_ptr<TextureHolder> m_frame;
    std::array<std::int32_t, 2> m_origin;
};

} // namespace

namespace impl {

// The vignette as the gate draws it. The placed variants work on a copy of the record moved with
// the picture, while draw uses the record as it is and takes its layout from a viewport.
class VignetteInsideGate final : public GateInterior {
public:
    explicit VignetteInsideGate(const states::Vignette& record)
        : record(record) {}

    bool draws() const override { return record.enabled; }

    void draw_placed(const void* command_queue, const std::shared_ptr<TextureHolder>& picture,
                     const std::shared_ptr<TextureHolder>& destination,
                     const GatePlacement& placement, bool wait_until_completed,
                     const std::string& library_path) const override {
        // The picture may also be the destination here, since VignetteKernel::process handles that
        // case.
        VignetteKernel(command_queue, placed(placement), picture, destination, wait_until_completed,
                       library_path)
            .process();
    }

    bool draw_placed_framed(const void* command_queue,
                            const std::shared_ptr<TextureHolder>& picture,
                            const std::shared_ptr<TextureHolder>& frame,
                            const std::shared_ptr<TextureHolder>& destination, std::size_t left,
                            std::size_t top, const GatePlacement& placement,
                            bool wait_until_completed,
                            const std::string& library_path) const override {
        // The framed kernel has no in-place path, so a shared texture is refused. False means that
        // nothing was drawn.
        if (!picture || !frame || !destination || picture == destination) {
            return false;
        }
        VignetteFramedKernel(command_queue, placed(placement), picture, frame, destination, left,
                             top, wait_until_completed, library_path)
            .process();
        return true;
    }

    void draw(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination,
              const std::shared_ptr<ViewPortHolder>& viewport, bool wait_until_completed,
              const std::string& library_path) const override {
        VignetteKernel vignette(command_queue, record, source, destination, wait_until_completed,
                                library_path);
        vignette.set_viewport(viewport);
        vignette.process();
    }

    // Centred and sized on the placed picture as it was on the frame.
    states::Vignette placed(const GatePlacement& placement) const {
        states::Vignette inside = record;
        inside.gradient.size.value *= placement.lens_zoom;
        // The record's coordinates span 2 where the picture spans 1, so a shift is doubled: 0.1
        // adds 0.2, which vignette_arguments halves back to 0.1.
        inside.position.coord.x += 2.0f * placement.x;
        inside.position.coord.y += 2.0f * placement.y;
        if (placement.portrait) {
            inside.ratio.value = -inside.ratio.value;
        }
        return inside;
    }

    states::Vignette record;
};

} // namespace impl

VignetteKernel::VignetteKernel(const void* command_queue, const states::Vignette& record,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_inside(std::make_shared<impl::VignetteInsideGate>(record)) {}

VignetteKernel::~VignetteKernel() = default;

void VignetteKernel::set_state(const states::Vignette& record) {
    // Written into the shared object instead of replacing it, so a holder of the pointer from
    // inside_gate sees the new record.
    m_inside->record = record;
}

std::shared_ptr<const GateInterior> VignetteKernel::inside_gate() const {
    return m_inside;
}

std::size_t VignetteKernel::texels_per_item() const {
    return 8;
}

void VignetteKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source) {
        return;
    }
    if (source != destination) {
        Kernel::process();
        return;
    }
    // Source and destination are one texture here, so the pass goes through a temporary instead of
    // reading texels it is overwriting.
    impl::process_into_temporary(*this, [this] { Kernel::process(); });
}

void VignetteKernel::setup(CommandEncoder& encoder) {
    const VignetteArguments a = vignette_arguments(m_inside->record);
    // Without a viewport the texture stands for the whole frame. With one, an origin of 0.25 and a
    // size of 0.5 give the range 0.25 to 0.75, which keeps the gradient in full-frame coordinates
    // when a part is drawn.
    math::float2 roi_min{0.0f, 0.0f};
    math::float2 roi_max{1.0f, 1.0f};
    if (const std::shared_ptr<ViewPortHolder> viewport = get_viewport()) {
        const ViewPortHolder::Pair origin = viewport->get_origin();
        const ViewPortHolder::Pair size = viewport->get_size();
        roi_min = math::float2{origin.x, origin.y};
        roi_max = math::float2{origin.x + size.x, origin.y + size.y};
    }
    set_gradient(encoder, a, 2);
    // Set explicitly because OpenCL refuses to run a kernel with an argument left unset.
    encoder.set(std::int32_t{0}, 8);
    encoder.set(std::int32_t{0}, 9);
    encoder.set(std::int32_t{0}, 10);
    encoder.set(std::int32_t{0}, 11);
    encoder.set(static_cast<std::int32_t>(get_source()->get_width()), 12);
    encoder.set(roi_min, 13);
    encoder.set(roi_max, 14);
}

} // namespace morvanta
