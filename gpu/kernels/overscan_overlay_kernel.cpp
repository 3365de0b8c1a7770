#include "gpu/kernels/overscan_overlay_kernel.h"

#include "gpu/kernels/temporary_output.h"
#include "gpu/opencl/texture_holder.h"

#include <array>

namespace morvanta {

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay,
                                             Options options, bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_overlay(overlay)
    , m_options(options) {}

OverscanOverlayKernel::~OverscanOverlayKernel() = default;

void OverscanOverlayKernel::set_overlay(const std::shared_ptr<TextureHolder>& overlay) {
    m_overlay = overlay;
}

void OverscanOverlayKernel::process() {
    if (get_source() && get_source() == get_destination()) {
        impl::process_into_temporary(*this, [this] { Kernel::process(); });
    } else {
        Kernel::process();
    }
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (destination && m_overlay) {
        // Sizes as floats first: an overlay larger than the destination gives a negative offset.
        m_offset[0] = (static_cast<float>(destination->get_width()) -
                       static_cast<float>(m_overlay->get_width())) *
                      0.5f;
        m_offset[1] = (static_cast<float>(destination->get_height()) -
                       static_cast<float>(m_overlay->get_height())) *
                      0.5f;
    }
    encoder.set(m_overlay, 2);
    encoder.set(m_options.opacity, 3);
    encoder.set(m_options.is_h_flipped, 4);
    encoder.set(m_options.is_v_flipped, 5);
    encoder.set(std::array<float, 2>{m_offset[0], m_offset[1]}, 6);
}

} // namespace morvanta
