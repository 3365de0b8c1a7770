/*
 * Fills a Context from its queue, stopping at the first query that fails.
 */
#include "gpu/opencl/context.h"

#include "gpu/opencl/check.h"

namespace morvanta::opencl {

Context::Context(cl_command_queue queue)
    : command_queue(queue) {
    last_error = clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    check(last_error, "clGetCommandQueueInfo", "Unable to get OpenCL the device");
    // The query adds no reference, so the context lives only as long as others hold it.
    last_error = clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    check(last_error, "clGetCommandQueueInfo", "Unable to get OpenCL context");
}

} // namespace morvanta::opencl
