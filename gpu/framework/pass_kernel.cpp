/*
 * Binds the copy kernel's name to the two textures and leaves the dispatch to the process()
 * inherited from the base Kernel.
 */
#include "gpu/framework/pass_kernel.h"

namespace morvanta {

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_morvanta_pass", source, destination, wait_until_completed,
             library_path) {}

} // namespace morvanta
