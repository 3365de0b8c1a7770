/*
 * Reads a device's properties from OpenCL into a Device record and answers simple questions about
 * one. make_device runs its queries through device_value and device_text, where a failed call ends
 * in opencl::check with a message naming the query. The functions that take a Device pointer
 * accept null and return a fallback instead.
 */
#include "gpu/opencl/device.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/device_info.h"

namespace morvanta::clHelper {
namespace {

// The suffix brings its own leading space: status -30 and " in X" give "opencl call returned error
// -30 in X".
std::string failure(cl_int status, const char* suffix) {
    return "opencl call returned error " + std::to_string(status) + suffix;
}

// Value must be the type OpenCL defines for the property, because its size is passed as the buffer
// size and one too small makes the query fail.
template <typename Value>
Value device_value(cl_device_id id, cl_device_info what, const char* suffix) {
    Value value{};
    const cl_int status = clGetDeviceInfo(id, what, sizeof value, &value, nullptr);
    opencl::check(status, "clGetDeviceInfo", [&] { return failure(status, suffix); });
    return value;
}

std::string device_text(cl_device_id id, cl_device_info what, const char* suffix) {
    cl_int status = CL_SUCCESS;
    std::string text = opencl::device_string(id, what, status);
    opencl::check(status, "clGetDeviceInfo", [&] { return failure(status, suffix); });
    return text;
}

} // namespace

// A failed query throws, so callers never receive a partly filled record.
std::shared_ptr<Device> make_device(cl_device_id id, std::size_t platform_index) {
    auto device = std::make_shared<Device>();
    device->platformIndex = platform_index;
    device->clDeviceID = id;
    // The hexadecimal code in each message is the value of the queried constant, written by hand;
    // change both together.
    device->globalMemSize = static_cast<std::int64_t>(
        device_value<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x101F, "
                               "sizeof(device->globalMemSize),&device->globalMemSize,0)"));
    device->globalCacheSize = static_cast<std::int64_t>(
        device_value<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x101E, "
                               "sizeof(device->globalCacheSize),&device->globalCacheSize,0)"));
    device->localMemSize = static_cast<std::int64_t>(
        device_value<cl_ulong>(id, CL_DEVICE_LOCAL_MEM_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x1023, "
                               "sizeof(device->localMemSize),&device->localMemSize,0)"));
    device->maxMemAllocSize = static_cast<std::int64_t>(
        device_value<cl_ulong>(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x1010, "
                               "sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)"));
    device->maxComputeUnits = device_value<cl_uint>(
        id, CL_DEVICE_MAX_COMPUTE_UNITS,
        " in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
    // OpenCL reports megahertz, and the factor is 2^20 rather than 10^6: 1500 is stored as
    // 1572864000.0.
    device->maxClockFrequency =
        device_value<cl_uint>(id, CL_DEVICE_MAX_CLOCK_FREQUENCY,
                              " in GetDeviceInfo(clDeviceID,0x100C, "
                              "sizeof(maxClockFrequency),&maxClockFrequency,0)") *
        1048576.0;
    device->vectorWidthInt = device_value<cl_uint>(
        id, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT,
        " in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
    device->cacheLineSize = device_value<cl_uint>(
        id, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
        " in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
    device->maxWorkGroupSize = static_cast<std::int64_t>(device_value<size_t>(
        id, CL_DEVICE_MAX_WORK_GROUP_SIZE,
        " in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)"));
    device->name =
        device_text(id, CL_DEVICE_NAME, " in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
    device->vendor =
        device_text(id, CL_DEVICE_VENDOR, " in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
    return device;
}

// These bits are not OpenCL's own, where CPU is 2 and GPU is 4, so do not compare them with
// cl_device_type. A null device or a failed query counts as 8, without throwing.
int device_type_bit(const Device* device) {
    if (!device) {
        return 8;
    }
    cl_device_type type = 0;
    if (clGetDeviceInfo(device->clDeviceID, CL_DEVICE_TYPE, sizeof type, &type, nullptr) !=
        CL_SUCCESS) {
        return 8;
    }
    // The type is a bit field, so the order matters: a device reporting both bits counts as a GPU.
    if (type & CL_DEVICE_TYPE_GPU) {
        return 2;
    }
    if (type & CL_DEVICE_TYPE_CPU) {
        return 4;
    }
    return 8;
}

} // namespace morvanta::clHelper

namespace morvanta {

// The handle's address serves as the number, so it identifies a device only within the running
// process.
std::int64_t device_id(const clHelper::Device* device) {
    return device ? reinterpret_cast<std::int64_t>(device->clDeviceID) : -1;
}

std::string device_display_name(const clHelper::Device* device) {
    return device ? device->vendor + ": " + device->name : "unknown";
}

} // namespace morvanta
