// Description of one OpenCL device, read once from the driver when the registry is built.
#pragma once

#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/device_name.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvanta::clHelper {

struct Device : std::enable_shared_from_this<Device> {
    std::size_t platformIndex = 0;
    cl_device_id clDeviceID = nullptr;
    std::string name;
    std::string vendor;
    std::int64_t globalMemSize = -1;
    std::int64_t globalCacheSize = -1;
    std::int64_t cacheLineSize = -1;
    std::int64_t localMemSize = -1;
    std::int64_t maxMemAllocSize = -1;
    std::int64_t maxComputeUnits = -1;
    std::int64_t maxWorkGroupSize = -1;
    std::int64_t vectorWidthInt = -1;
    // The driver's MHz times 2^20 (not one million), as the device list has always shown it.
    double maxClockFrequency = -1.0;
};

// Reads every member of the description; a failed query throws std::runtime_error naming it.
std::shared_ptr<Device> make_device(cl_device_id id, std::size_t platform_index);

// CL_DEVICE_TYPE read now: 2 GPU, 4 CPU, 8 anything else (also for a null device).
int device_type_bit(const Device* device);

} // namespace morvanta::clHelper
