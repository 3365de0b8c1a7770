#include "film/effects/vignette/vignette_kernel.h"

#include "core/states/vector_types.h"
#include "gpu/kernels/temporary_output.h"
#include "gpu/opencl/texture_holder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvanta {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

} // namespace

namespace impl {

class VignetteInsideGate final : public GateInterior {
public:
    explicit VignetteInsideGate(const states::Vignette& record)
        : record(record) {}

    bool draws() const override { return record.enabled; }

    void draw_placed(const void* command_queue, const std::shared_ptr<TextureHolder>& picture,
                     const std::shared_ptr<TextureHolder>& destination,
                     const GatePlacement& placement, bool wait_until_completed,
                     const std::string& library_path) const override {
        // Centred and sized on the placed picture as it was on the frame.
        states::Vignette inside = record;
        inside.gradient.size.value *= placement.lens_zoom;
        inside.position.coord.x += 2.0f * placement.x;
        inside.position.coord.y += 2.0f * placement.y;
        if (placement.portrait) {
            inside.ratio.value = -inside.ratio.value;
        }
        VignetteKernel(command_queue, inside, picture, destination, wait_until_completed,
                       library_path)
            .process();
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
    impl::process_into_temporary(*this, [this] { Kernel::process(); });
}

void VignetteKernel::setup(CommandEncoder& encoder) {
    states::Vignette vignette = m_inside->record;
    const bool mask_display = vignette.mask_view.mode || vignette.position.in_progress;
    if (mask_display) {
        vignette.gradient.feather.value = vignette.gradient.feather.min;
    }
    const float g0 = vignette.gradient.size.mapped();
    // A negative feather would reverse the gradient's ends.
    const float g1 = std::max(vignette.gradient.feather.mapped(), 0.0f);
    const bool hard = std::fabs(g1) <= kEpsilon;
    const float start = hard ? g0 - 0.0001f : g0 - g1;
    const float end = hard ? g0 + 0.001f : g0 + g1;
    const float opacity = mask_display ? 1.0f : vignette.opacity.mapped();
    const float exposure = mask_display ? -3.0f : vignette.exposure.value;

    math::float2 roi_min{0.0f, 0.0f};
    math::float2 roi_max{1.0f, 1.0f};
    if (const std::shared_ptr<ViewPortHolder> viewport = get_viewport()) {
        const ViewPortHolder::Pair origin = viewport->get_origin();
        const ViewPortHolder::Pair size = viewport->get_size();
        roi_min = math::float2{origin.x, origin.y};
        roi_max = math::float2{origin.x + size.x, origin.y + size.y};
    }
    const auto& coord = vignette.position.coord;
    encoder.set(math::float2{(coord.x + 1.0f) * 0.5f, (coord.y + 1.0f) * 0.5f}, 2);
    encoder.set(start, 3);
    encoder.set(end, 4);
    encoder.set(exposure, 5);
    encoder.set((vignette.ratio.mapped() - 0.5f) * 2.0f, 6);
    encoder.set(opacity, 7);
    encoder.set(std::int32_t{0}, 8);
    encoder.set(std::int32_t{0}, 9);
    encoder.set(std::int32_t{0}, 10);
    encoder.set(std::int32_t{0}, 11);
    encoder.set(static_cast<std::int32_t>(get_source()->get_width()), 12);
    encoder.set(roi_min, 13);
    encoder.set(roi_max, 14);
}

} // namespace morvanta
