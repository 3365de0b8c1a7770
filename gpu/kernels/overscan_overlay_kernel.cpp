/*
 * Binds an overlay texture, its options and its placement for a dispatch that composites it over a
 * picture. The setters just store values; setup works out the centring from them and from the
 * current destination when it binds the arguments. process first checks whether source and
 * destination are one texture and picks the route from that.
 */
#include "gpu/kernels/overscan_overlay_kernel.h"

#include "gpu/kernels/temporary_output.h"
#include "gpu/opencl/texture_holder.h"

#include <array>
#include <cstdint>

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

void OverscanOverlayKernel::set_frame(std::size_t left, std::size_t top, std::size_t width,
                                      std::size_t height) {
    m_frame[0] = static_cast<std::int32_t>(left);
    m_frame[1] = static_cast<std::int32_t>(top);
    m_frame[2] = static_cast<std::int32_t>(width);
    m_frame[3] = static_cast<std::int32_t>(height);
}

std::size_t OverscanOverlayKernel::texels_per_item() const {
    return 8;
}

void OverscanOverlayKernel::process() {
    // The null test keeps two unset textures from counting as the same one. The qualified call
    // goes straight to the base, past this override's own test.
    if (get_source() && get_source() == get_destination()) {
        impl::process_into_temporary(*this, [this] { Kernel::process(); });
    } else {
        Kernel::process();
    }
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
    const std::shared_ptr<TextureHolder> destination = get_destination();
    std::array<std::int32_t, 2> frame{m_frame[2], m_frame[3]};
    // Without set_frame the stored size is 0 x 0, so the destination's size stands in. The
    // resolved size is what gets bound below, not the zeros in m_frame.
    if (destination && (frame[0] <= 0 || frame[1] <= 0)) {
        frame = {static_cast<std::int32_t>(destination->get_width()),
                 static_cast<std::int32_t>(destination->get_height())};
    }
    // Half the difference on each axis: a frame 1920 wide under an overlay 2048 wide gives -64,
    // and one 1600 wide gives 160. With no overlay the previous offset stays.
    if (m_overlay) {
        // Sizes as floats first: an overlay larger than the frame gives a negative offset.
        m_offset[0] =
            (static_cast<float>(frame[0]) - static_cast<float>(m_overlay->get_width())) * 0.5f;
        m_offset[1] =
            (static_cast<float>(frame[1]) - static_cast<float>(m_overlay->get_height())) * 0.5f;
    }
    encoder.set(m_overlay, 2);
    encoder.set(m_options.opacity, 3);
    encoder.set(m_options.is_h_flipped, 4);
    encoder.set(m_options.is_v_flipped, 5);
    encoder.set(std::array<float, 2>{m_offset[0], m_offset[1]}, 6);
    encoder.set(std::array<std::int32_t, 2>{m_frame[0], m_frame[1]}, 7);
    encoder.set(frame, 8);
}

} // namespace morvanta
