// Copies a texture into a destination of another size with one of four interpolations; the
// first and last texels of both line up. Kernels in
// gpu/framework/shaders/generic/ResampleKernel.cl.
#pragma once

#include "gpu/framework/kernel.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The device's enumeration (gpu/framework/shaders/lib/types.cl); its value indexes the kernel
// names.
enum MVNT_InterpolationMode : std::int32_t {
    MVNT_Bilinear = 0,
    MVNT_Bicubic = 1,
    MVNT_Smooth_Bicubic = 2,
    MVNT_BoxAverage = 3,
};

namespace morvanta {

class ResampleKernel : public Kernel {
public:
    // Throws std::invalid_argument for a mode outside the enumeration.
    ResampleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, MVNT_InterpolationMode mode,
                   bool wait_until_completed, const std::string& library_path);

    // "kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic" or "kernel_box_average".
    static const std::string& kernel_name(MVNT_InterpolationMode mode);

protected:
    // Bilinear and the box average write a run of texels per work-item; the other modes one.
    std::size_t texels_per_item() const override;

private:
    MVNT_InterpolationMode m_mode;
};

} // namespace morvanta
