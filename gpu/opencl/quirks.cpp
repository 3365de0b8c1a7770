#include "gpu/opencl/quirks.h"

#include "gpu/opencl/device_info.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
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

namespace {

std::optional<TextureStorage> forced_texture_storage() {
    static const std::optional<TextureStorage> forced = []() -> std::optional<TextureStorage> {
        const char* value = std::getenv("MVNT_TEXTURE_STORAGE");
        const std::string_view text = value ? value : "";
        if (text == "images") {
            return TextureStorage::images;
        }
        if (text == "buffers") {
            return TextureStorage::buffers;
        }
        return std::nullopt;
    }();
    return forced;
}

} // namespace

TextureStorage texture_storage(cl_device_id device) {
    if (const std::optional<TextureStorage> forced = forced_texture_storage()) {
        return *forced;
    }
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) {
        return TextureStorage::images;
    }
    return (type & CL_DEVICE_TYPE_CPU) != 0 ? TextureStorage::buffers : TextureStorage::images;
}

std::string texture_storage_option(TextureStorage storage) {
    return storage == TextureStorage::buffers ? "-D MVNT_TEXTURE_BUFFERS" : "";
}

bool keeps_kernel_dispatches_on_one_queue(cl_device_id device) {
    static std::mutex lock;
    static std::map<cl_device_id, bool> known;
    const std::lock_guard hold(lock);
    const auto found = known.find(device);
    if (found != known.end()) {
        return found->second;
    }
    cl_device_type type = 0;
    cl_int status = clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
    const bool cpu = status == CL_SUCCESS && (type & CL_DEVICE_TYPE_CPU) != 0;
    const std::string version = device_string(device, CL_DEVICE_VERSION, status);
    const bool affected = cpu && status == CL_SUCCESS && version.find("PoCL") != std::string::npos;
    known.emplace(device, affected);
    return affected;
}

std::string build_options(cl_device_id device) {
    std::string options = language_option(device) + " " + kProgramBuildFlags;
    const std::string storage = texture_storage_option(texture_storage(device));
    if (!storage.empty()) {
        options += " " + storage;
    }
    return options;
}

} // namespace morvanta::opencl
