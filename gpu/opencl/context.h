// The view of a command queue that every OpenCL-backed object keeps: the queue, its device and
// context, and the status of the last OpenCL call made for the owner. The queue is not owned.
#pragma once

#include "gpu/opencl/cl_api.h"

namespace morvanta::opencl {

struct Context {
    // Reads the queue's device, then its context; failures throw std::runtime_error.
    explicit Context(cl_command_queue queue);

    cl_command_queue command_queue = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_int last_error = CL_SUCCESS;
};

} // namespace morvanta::opencl
