/*
 * Configures MorphKernel for erosion: it names kernel_erode, forwards the constructor's other
 * arguments unchanged, and supplies 8 texels per item and 4 columns per run, matching
 * DilateKernel.
 */
#include "gpu/framework/erode_kernel.h"

namespace morvanta {

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                         std::size_t passes, bool wait_until_completed,
                         const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, passes,
                  wait_until_completed, library_path) {}

std::size_t ErodeKernel::texels_per_item() const {
    return 8;
}

std::size_t ErodeKernel::columns_per_run() const {
    return 4;
}

} // namespace morvanta
