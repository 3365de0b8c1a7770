// Description of one OpenCL platform and the walk over every platform's devices.
#pragma once

#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/device.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::clHelper {

struct Platform {
    std::vector<std::shared_ptr<Device>> devices;
    cl_platform_id clPlatformID = nullptr;
    std::string profile;
    std::string version;
    std::string vendor;
    std::string name;
    std::string extensions;
};

// clGetPlatformIDs with no buffer; a failure throws std::runtime_error.
std::size_t platform_count();

// The platform at `index` with all its devices; "invalid platform ID" past the count.
std::shared_ptr<Platform> make_platform(std::size_t index);

// Every device of every platform, platform by platform. A platform that fails to describe itself
// is left out; a failure to count the platforms gives no devices.
std::vector<std::shared_ptr<Device>> all_devices();

} // namespace morvanta::clHelper
