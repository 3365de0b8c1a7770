// Per-channel minimum (never above 1) over a square neighbourhood, by passes of "kernel_erode".
#pragma once

#include "gpu/framework/morph_kernel.h"

namespace morvanta {

class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                std::size_t passes, bool wait_until_completed, const std::string& library_path);
};

} // namespace morvanta
