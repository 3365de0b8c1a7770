/*
 * Runs the clipping-view kernel with two luma thresholds as its extra arguments. The object holds
 * its own copy of the options and binds them in setup, so set_options shows from the next setup
 * on.
 */
#include "gpu/kernels/clipping_colors_kernel.h"

namespace morvanta {

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, Options options,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, kKernelName, source, destination, wait_until_completed, library_path)
    , m_options(options) {}

// Delegates with the default options, low 0.0 and high 1.0.
ClippingColorsKernel::ClippingColorsKernel(const void* command_queue,
                                           const std::shared_ptr<TextureHolder>& source,
                                           const std::shared_ptr<TextureHolder>& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : ClippingColorsKernel(command_queue, Options{}, source, destination, wait_until_completed,
                           library_path) {}

ClippingColorsKernel::~ClippingColorsKernel() = default;

void ClippingColorsKernel::set_options(Options options) {
    m_options = options;
}

void ClippingColorsKernel::setup(CommandEncoder& encoder) {
    Kernel::setup(encoder);
    // OpenCL argument indices are parameter positions, so 2 and 3 have to change together with the
    // kernel's signature.
    encoder.set(m_options.low, 2);
    encoder.set(m_options.high, 3);
}

} // namespace morvanta
