/*
 * Binds scale, shift and angle to the transformation kernel and picks between a direct dispatch
 * and one through a temporary texture when source and destination are the same.
 */
#include "gpu/kernels/transform_kernel.h"

#include "gpu/kernels/temporary_output.h"

namespace morvanta {

TransformKernel::TransformKernel(const void* command_queue, const Options& options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_options(options) {}

TransformKernel::~TransformKernel() = default;

std::size_t TransformKernel::texels_per_item() const {
    return 8;
}

void TransformKernel::process() {
    // This test must come first: a null source and a null destination compare equal, and the
    // temporary path reads the destination's descriptor.
    if (!get_destination()) {
        return;
    }
    if (get_source() == get_destination()) {
        impl::process_into_temporary(*this, [this] { Kernel::process(); });
    } else {
        Kernel::process();
    }
}

void TransformKernel::setup(CommandEncoder& encoder) {
    // The scales come before the shift here, unlike the order of the fields in Options.
    encoder.set(m_options.scale_x, 2);
    encoder.set(m_options.scale_y, 3);
    encoder.set(m_options.x, 4);
    encoder.set(m_options.y, 5);
    encoder.set(m_options.angle, 6);
}

} // namespace morvanta
