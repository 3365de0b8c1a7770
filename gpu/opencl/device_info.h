// Small readers of text answers of the OpenCL info queries.
#pragma once

#include "gpu/opencl/cl_api.h"

#include <string>

namespace morvanta::opencl {

// The text up to its terminating zero; `status` receives the first failing status.
std::string device_string(cl_device_id device, cl_device_info what, cl_int& status);
std::string platform_string(cl_platform_id platform, cl_platform_info what, cl_int& status);

} // namespace morvanta::opencl
