#include "gpu/opencl/quirks.h"

#include "gpu/opencl/device_info.h"

#include <vector>

namespace morvanta::opencl {

bool offers_opencl_c(cl_device_id device, int major, int minor) {
    size_t size = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0, nullptr, &size) == CL_SUCCESS &&
        size >= sizeof(cl_name_version)) {
        std::vector<cl_name_version> versions(size / sizeof(cl_name_version));
        if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, size, versions.data(),
                            nullptr) == CL_SUCCESS) {
            for (const cl_name_version& version : versions) {
                if (CL_VERSION_MAJOR(version.version) == static_cast<cl_version>(major) &&
                    CL_VERSION_MINOR(version.version) == static_cast<cl_version>(minor)) {
                    return true;
                }
            }
            return false;
        }
    }
    // Before 3.0: "OpenCL C <major>.<minor> <vendor text>", the highest version offered.
    cl_int status = CL_SUCCESS;
    const std::string text = device_string(device, CL_DEVICE_OPENCL_C_VERSION, status);
    return status == CL_SUCCESS &&
           text.rfind("OpenCL C " + std::to_string(major) + "." + std::to_string(minor), 0) == 0;
}

std::string language_option(cl_device_id device) {
    if (offers_opencl_c(device, 2, 0)) {
        return "-cl-std=CL2.0";
    }
    if (offers_opencl_c(device, 3, 0)) {
        return "-cl-std=CL3.0";
    }
    return "-cl-std=CL1.2";
}

std::string build_options(cl_device_id device) {
    return language_option(device) + " " + kProgramBuildFlags;
}

} // namespace morvanta::opencl
