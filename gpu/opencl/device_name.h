// The device description as an opaque type, with the two values shown of it outside gpu/opencl:
// free of OpenCL types, so the device manager can name devices without the OpenCL headers.
#pragma once

#include <cstdint>
#include <string>

namespace morvanta::clHelper {
struct Device;
} // namespace morvanta::clHelper

namespace morvanta {

// The cl_device_id as a number; -1 for no device.
std::int64_t device_id(const clHelper::Device* device);

// "vendor: name"; "unknown" for no device.
std::string device_display_name(const clHelper::Device* device);

} // namespace morvanta
