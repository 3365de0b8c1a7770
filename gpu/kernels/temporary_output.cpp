/*
 * Redirects a kernel to a pooled texture for one dispatch, then copies the result into the real
 * destination with a pass kernel.
 */
#include "gpu/kernels/temporary_output.h"

#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"

namespace morvanta::impl {

void process_into_temporary(morvanta::Kernel& kernel, const std::function<void()>& dispatch) {
    // This owner keeps the real destination at hand while the kernel points at the temporary.
    const std::shared_ptr<TextureHolder> destination = kernel.get_destination();
    TextureDesc desc = destination->get_desc();
    desc.label = kernel.get_name() + " output";
    // Every texel is written: a pooled texture's old content never shows.
    const std::shared_ptr<TextureHolder> temporary =
        TexturePool::shared().acquire(kernel.get_command_queue(), desc);
    kernel.set_destination(temporary);
    try {
        dispatch();
    } catch (...) {
        kernel.set_destination(destination);
        throw;
    }
    // Put back before the copy, so the kernel has its own destination again even if the pass
    // throws.
    kernel.set_destination(destination);
    PassKernel(kernel.get_command_queue(), temporary, destination, kernel.get_wait_completed(), "")
        .process();
}

} // namespace morvanta::impl
