// Per-channel minimum (never above 1) over a square neighbourhood, by passes of "kernel_erode".
#pragma once

#include "gpu/framework/morph_kernel.h"

namespace morvanta {

class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                std::size_t passes, bool wait_until_completed, const std::string& library_path);

protected:
    // Eight texels along each pass per work-item (MORPH_RUN in the kernel's code).
    std::size_t texels_per_item() const override;
    // Four columns per run along y (MORPH_COLUMNS).
    std::size_t columns_per_run() const override;
};

} // namespace morvanta
