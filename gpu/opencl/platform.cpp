/*
 * Turns the OpenCL platform and device lists into Platform objects. make_platform picks one id by
 * its position in the driver's list, reads the descriptive strings and then wraps each device;
 * all_devices does so for each index and joins the device lists. Each status goes to opencl::check
 * with a lambda that builds the message text.
 */
#include "gpu/opencl/platform.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/device_info.h"

#include <stdexcept>

namespace morvanta::clHelper {
namespace {

// The suffix brings its own leading space: status -30 gives "opencl call returned error -30 in
// GetPlatformIDs(...)".
std::string failure(cl_int status, const char* suffix) {
    return "opencl call returned error " + std::to_string(status) + suffix;
}

std::vector<cl_platform_id> platform_ids() {
    cl_uint count = 0;
    cl_int status = clGetPlatformIDs(0, nullptr, &count);
    opencl::check(status, "clGetPlatformIDs",
                  [&] { return failure(status, " in GetPlatformIDs(0,0,&numPlatforms)"); });
    std::vector<cl_platform_id> ids(count);
    // With no platforms the second call is skipped, since clGetPlatformIDs reports an error when
    // asked to fill a list of zero entries.
    if (count > 0) {
        status = clGetPlatformIDs(count, ids.data(), nullptr);
        opencl::check(status, "clGetPlatformIDs", [&] {
            return failure(status, " in GetPlatformIDs(numPlatforms,clPlatformIDs,0)");
        });
    }
    return ids;
}

std::string platform_text(cl_platform_id id, cl_platform_info what, const char* suffix) {
    cl_int status = CL_SUCCESS;
    std::string text = opencl::platform_string(id, what, status);
    opencl::check(status, "clGetPlatformInfo", [&] { return failure(status, suffix); });
    return text;
}

} // namespace

std::size_t platform_count() {
    cl_uint count = 0;
    const cl_int status = clGetPlatformIDs(0, nullptr, &count);
    opencl::check(status, "clGetPlatformIDs",
                  [&] { return failure(status, " in GetPlatformIDs(0,0,&numPlatforms)"); });
    return count;
}

std::shared_ptr<Platform> make_platform(std::size_t index) {
    const std::vector<cl_platform_id> ids = platform_ids();
    // The list is fetched anew on each call, so the index is checked against the current count:
    // with two platforms, 0 and 1 pass and 2 throws.
    if (index >= ids.size()) {
        throw std::runtime_error("invalid platform ID");
    }
    auto platform = std::make_shared<Platform>();
    const cl_platform_id id = ids[index];
    platform->clPlatformID = id;
    platform->profile = platform_text(id, CL_PLATFORM_PROFILE,
                                      " in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
    platform->version = platform_text(id, CL_PLATFORM_VERSION,
                                      " in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
    platform->vendor = platform_text(id, CL_PLATFORM_VENDOR,
                                     " in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
    platform->name = platform_text(id, CL_PLATFORM_NAME,
                                   " in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
    platform->extensions = platform_text(id, CL_PLATFORM_EXTENSIONS,
                                         " in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");

    cl_uint count = 0;
    // 0xFFFFFFFF is CL_DEVICE_TYPE_ALL. A platform without devices answers CL_DEVICE_NOT_FOUND
    // instead of a zero count, so it reaches check as a failed call.
    cl_int status = clGetDeviceIDs(id, 0xFFFFFFFF, 0, nullptr, &count);
    opencl::check(status, "clGetDeviceIDs", [&] {
        return failure(status, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
    });
    std::vector<cl_device_id> devices(count);
    status = clGetDeviceIDs(id, 0xFFFFFFFF, count, devices.data(), nullptr);
    opencl::check(status, "clGetDeviceIDs", [&] {
        return failure(status,
                       " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");
    });
    for (const cl_device_id device : devices) {
        platform->devices.push_back(make_device(device, index));
    }
    return platform;
}

std::vector<std::shared_ptr<Device>> all_devices() {
    std::vector<std::shared_ptr<Device>> devices;
    std::size_t count = 0;
    try {
        count = platform_count();
    } catch (const std::runtime_error&) {
        return devices;
    }
    for (std::size_t index = 0; index < count; ++index) {
        try {
            const auto platform = make_platform(index);
            // Reached only once the whole platform is described, so one that throws halfway adds
            // none of its devices. The copied shared pointers keep the devices alive after this
            // Platform is destroyed at the end of the iteration.
            devices.insert(devices.end(), platform->devices.begin(), platform->devices.end());
        } catch (const std::runtime_error&) {
            // A broken driver must not hide the devices of the other platforms.
        }
    }
    return devices;
}

} // namespace morvanta::clHelper
