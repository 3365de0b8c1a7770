/*
 * Both public functions run one two-step query: the driver is first asked for the length, then for
 * the bytes, and a failure at either step gives an empty string with the status set.
 */
#include "gpu/opencl/device_info.h"

#include <cstring>
#include <vector>

namespace morvanta::opencl {
namespace {

template <typename Object, typename Info, typename Query>
std::string info_string(Object object, Info what, cl_int& status, Query query) {
    size_t size = 0;
    status = query(object, what, 0, nullptr, &size);
    if (status != CL_SUCCESS) {
        return {};
    }
    std::vector<char> buffer(size + 1, '\0');
    status = query(object, what, size, buffer.data(), nullptr);
    if (status != CL_SUCCESS) {
        return {};
    }
    // Cuts at the first zero: a size of 4 holding "GPU" and its terminator gives three characters.
    return std::string(buffer.data(), strnlen(buffer.data(), size));
}

} // namespace

std::string device_string(cl_device_id device, cl_device_info what, cl_int& status) {
    return info_string(device, what, status, clGetDeviceInfo);
}

std::string platform_string(cl_platform_id platform, cl_platform_info what, cl_int& status) {
    return info_string(platform, what, status, clGetPlatformInfo);
}

} // namespace morvanta::opencl
