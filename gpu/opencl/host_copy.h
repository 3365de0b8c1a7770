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

// Host memory for a buffer of `bytes` on a device that shares host memory, aligned to and
// advised for the kernel's huge pages: a new 24 MP float texture otherwise faults in 94,000 small
// pages on its first use. Null for buffers too small to gain (the driver's allocation is as
// good) or when the memory cannot be mapped. The tail past the last whole huge page keeps small
// pages, so nothing the buffer never touches becomes resident.
void* allocate_huge_pages(std::size_t bytes);
// Gives back what allocate_huge_pages returned for the same `bytes`; null is ignored.
void free_huge_pages(void* memory, std::size_t bytes);

} // namespace morvanta::opencl
