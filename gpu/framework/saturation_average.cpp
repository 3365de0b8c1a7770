/*
 * Ties MorphKernel to one kernel: the constructor hands it a fixed kernel name and the caller's
 * arguments unchanged, and the override supplies the texel count.
 */
#include "gpu/framework/saturation_average.h"

namespace morvanta {

SaturationAverage::SaturationAverage(const void* command_queue,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination,
                                     std::size_t size, std::size_t passes,
                                     bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, passes,
                  wait_until_completed, library_path) {}

// The kernel's own code holds the same count, so the two must change together.
std::size_t SaturationAverage::texels_per_item() const {
    return 8;
}

} // namespace morvanta
