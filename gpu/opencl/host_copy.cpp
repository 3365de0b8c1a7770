#include "gpu/opencl/host_copy.h"

#include "platform/parallel_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace morvanta::opencl {

namespace {

// Below this share handing it to another thread costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;

// The x86-64 and arm64 huge page with 4 KiB pages; where pages are larger the advice only
// aligns more than it needs.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below a few huge pages the faults saved are not worth a mapping of its own.
constexpr std::size_t kHugePagesFrom = 8 * kHugePage;

std::size_t mapped_length(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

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

void* allocate_huge_pages(std::size_t bytes) {
    if (bytes < kHugePagesFrom) {
        return nullptr;
    }
    const std::size_t length = mapped_length(bytes);
    // Mapped one huge page longer, then trimmed on both sides to an aligned start.
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* const begin = static_cast<unsigned char*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(begin);
    const std::size_t lead = (kHugePage - address % kHugePage) % kHugePage;
    if (lead != 0) {
        munmap(begin, lead);
    }
    munmap(begin + lead + length, kHugePage - lead);
    // The first huge page keeps small ones: a texture's header is written at creation and its
    // texels may never be, which would leave 2 MB resident for 16 bytes. Advice only: where huge
    // pages are off the memory works with small ones.
    madvise(begin + lead + kHugePage, length - kHugePage, MADV_HUGEPAGE);
    return begin + lead;
}

void free_huge_pages(void* memory, std::size_t bytes) {
    if (memory) {
        munmap(memory, mapped_length(bytes));
    }
}

} // namespace morvanta::opencl
