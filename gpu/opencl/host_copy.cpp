#include "gpu/opencl/host_copy.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace morvanta::opencl {

namespace {

// Below this share a thread costs more to start than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;

} // namespace

bool shares_host_memory(cl_device_id device) {
    cl_bool unified = CL_FALSE;
    return clGetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified, &unified,
                           nullptr) == CL_SUCCESS &&
           unified == CL_TRUE;
}

void copy_on_threads(void* to, const void* from, std::size_t bytes) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::clamp<std::size_t>(bytes / kBytesPerThread, 1, cores);
    // Shares in whole cache lines, the last one shorter.
    const std::size_t share = (bytes / parts + 63) / 64 * 64;
    auto* target = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    const auto copy_part = [=](std::size_t part) {
        const std::size_t begin = std::min(bytes, part * share);
        std::memcpy(target + begin, source + begin, std::min(bytes, begin + share) - begin);
    };
    std::vector<std::jthread> workers;
    std::vector<std::size_t> left;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            workers.emplace_back(copy_part, part);
        } catch (const std::system_error&) {
            left.push_back(part);
        }
    }
    copy_part(0);
    for (const std::size_t part : left) {
        copy_part(part);
    }
}

} // namespace morvanta::opencl
