/*
 * Configures MorphKernel for dilation: it names kernel_dilate, passes the textures, size and
 * passes through unchanged, and supplies 8 texels per item and 4 columns per run, the same figures
 * as ErodeKernel.
 */
#include "gpu/framework/dilate_kernel.h"

namespace morvanta {

DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                           std::size_t passes, bool wait_until_completed,
                           const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, passes,
                  wait_until_completed, library_path) {}

std::size_t DilateKernel::texels_per_item() const {
    return 8;
}

std::size_t DilateKernel::columns_per_run() const {
    return 4;
}

} // namespace morvanta
