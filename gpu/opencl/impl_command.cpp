/*
 * Ties a command to one queue: the untyped queue pointer is turned into an OpenCL view at
 * construction, and the accessors and the size query all read from that view.
 */
#include "gpu/opencl/impl_command.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/context.h"

namespace morvanta::impl {

Command::Command(const void* command_queue, bool wait_until_completed)
    : wait_completed(wait_until_completed)
    , m_context(std::make_unique<opencl::Context>(
          static_cast<cl_command_queue>(const_cast<void*>(command_queue)))) {}

// Defined here because deleting the view needs the complete Context type, which the header only
// declares.
Command::~Command() = default;

const void* queue_context(const void* command_queue) {
    return opencl::Context(static_cast<cl_command_queue>(const_cast<void*>(command_queue))).context;
}

const void* Command::command_queue() const {
    return m_context->command_queue;
}

opencl::Context& Command::context() {
    return *m_context;
}

CommandEncoder::Size Command::texture_max_size(TextureDesc::Type type) {
    // Any type other than texture3D takes the 2D limits.
    const bool volume = type == TextureDesc::Type::texture3D;
    const cl_device_info queries[3] = {
        static_cast<cl_device_info>(volume ? CL_DEVICE_IMAGE3D_MAX_WIDTH
                                           : CL_DEVICE_IMAGE2D_MAX_WIDTH),
        static_cast<cl_device_info>(volume ? CL_DEVICE_IMAGE3D_MAX_HEIGHT
                                           : CL_DEVICE_IMAGE2D_MAX_HEIGHT),
        static_cast<cl_device_info>(volume ? CL_DEVICE_IMAGE3D_MAX_DEPTH
                                           : CL_DEVICE_IMAGE2D_MAX_WIDTH)};
    size_t extents[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // Stored before the check, so the status remains readable after a throw.
        m_context->last_error =
            clGetDeviceInfo(m_context->device, queries[i], sizeof(size_t), &extents[i], nullptr);
        opencl::check(m_context->last_error, "clGetDeviceInfo", "Unable to get OpenCL context");
    }
    return {extents[0], extents[1], extents[2]};
}

} // namespace morvanta::impl
