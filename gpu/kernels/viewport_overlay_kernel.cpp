/*
 * Binds an overlay texture and its offset beside the source and destination, and goes through a
 * temporary texture when the kernel would read the image it writes.
 */
#include "gpu/kernels/viewport_overlay_kernel.h"

#include "gpu/kernels/temporary_output.h"

namespace morvanta {

ViewportOverlayKernel::ViewportOverlayKernel(const void* command_queue,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& destination,
                                             const std::shared_ptr<TextureHolder>& overlay,
                                             std::array<float, 2> offset, bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_overlay(overlay)
    , m_offset(offset) {}

ViewportOverlayKernel::~ViewportOverlayKernel() = default;

std::size_t ViewportOverlayKernel::texels_per_item() const {
    return 8;
}

void ViewportOverlayKernel::process() {
    // Two null textures compare equal, so the source is tested first; that case goes to the base
    // dispatch and not to the helper, which dereferences the destination.
    if (get_source() && get_source() == get_destination()) {
        impl::process_into_temporary(*this, [this] { Kernel::process(); });
    } else {
        Kernel::process();
    }
}

void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
    // The encoder throws for a null overlay or one without device memory.
    encoder.set(m_overlay, 2);
    encoder.set(m_offset, 3);
}

} // namespace morvanta
