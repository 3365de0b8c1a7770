// Host-side copies into device memory the host can see: whole frames go on several threads, as
// one thread moves a fraction of what the memory can (a 24 MP float frame is 384 MB).
#pragma once

#include "gpu/opencl/cl_api.h"

#include <cstddef>

namespace morvanta::opencl {

// Whether the device's memory is the host's, so buffers can be mapped without a transfer.
bool shares_host_memory(cl_device_id device);

// memcpy, split over the cores (platform::parallelFor) for copies of a few megabytes and more.
void copy_on_threads(void* to, const void* from, std::size_t bytes);

} // namespace morvanta::opencl
