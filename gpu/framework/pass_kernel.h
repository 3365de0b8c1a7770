// Copies the source into the destination with "kernel_morvanta_pass", resampling bilinearly when
// the sizes differ.
#pragma once

#include "gpu/framework/kernel.h"

namespace morvanta {

class PassKernel : public Kernel {
public:
    PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path);
};

} // namespace morvanta
