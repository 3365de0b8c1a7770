#include "gpu/opencl/host_copy.h"

#include "platform/parallel_loop.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace morvanta::opencl {

namespace {

// Below this share handing it to another thread costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;

} // namespace

bool shares_host_memory(cl_device_id device) {
    cl_bool unified = CL_FALSE;
    return clGetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified, &unified,
                           nullptr) == CL_SUCCESS &&
           unified == CL_TRUE;
}

void copy_on_threads(void* to, const void* from, std::size_t bytes) {
    // An empty copy may come with null pointers, which memcpy must never see.
    if (bytes == 0) {
        return;
    }
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::clamp<std::size_t>(bytes / kBytesPerThread, 1, cores);
    // Shares in whole cache lines, the last one shorter; rounded up before the cache line too, or
    // a remainder below `parts` bytes would belong to no share.
    const std::size_t share = ((bytes + parts - 1) / parts + 63) / 64 * 64;
    auto* target = static_cast<unsigned char*>(to);
    const auto* source = static_cast<const unsigned char*>(from);
    platform::parallelFor(cv::Range(0, static_cast<int>(parts)), [=](const cv::Range& range) {
        const std::size_t begin = std::min(bytes, static_cast<std::size_t>(range.start) * share);
        const std::size_t end = std::min(bytes, static_cast<std::size_t>(range.end) * share);
        std::memcpy(target + begin, source + begin, end - begin);
    });
}

} // namespace morvanta::opencl
