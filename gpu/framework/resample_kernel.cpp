/*
 * Maps an interpolation mode to a device kernel and leaves the dispatch to the base Kernel,
 * adjusted by the texels_per_item() override. The name lookup is static because it runs while the
 * base is being constructed, before m_mode is set.
 */
#include "gpu/framework/resample_kernel.h"

#include <array>
#include <stdexcept>

namespace morvanta {

ResampleKernel::ResampleKernel(const void* command_queue,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination,
                               MVNT_InterpolationMode mode, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), source, destination, wait_until_completed,
             library_path)
    , m_mode(mode) {}

// The value has to agree with the run length compiled into the kernels, or work-items and texels
// would no longer match up.
std::size_t ResampleKernel::texels_per_item() const {
    // MVNT_BILINEAR_RUN in the kernels.
    return m_mode == MVNT_Bilinear || m_mode == MVNT_BoxAverage ? 16 : 1;
}

const std::string& ResampleKernel::kernel_name(MVNT_InterpolationMode mode) {
    static const std::array<std::string, 4> names{"kernel_bilinear", "kernel_bicubic",
                                                  "kernel_smooth_bicubic", "kernel_box_average"};
    // A negative mode wraps to a huge unsigned value, so the one upper-bound check rejects both
    // ends of the range.
    const auto index = static_cast<std::size_t>(mode);
    if (index >= names.size()) {
        throw std::invalid_argument("Unknown interpolation mode: " +
                                    std::to_string(static_cast<int>(mode)));
    }
    return names[index];
}

} // namespace morvanta
