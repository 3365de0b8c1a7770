#include "platform/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace morvanta::platform {
namespace {

// The x86-64 and arm64 huge page with 4 KiB pages; where pages are larger the advice only aligns
// more than it needs.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below a few huge pages the faults saved are not worth a mapping of its own.
constexpr std::size_t kHugePagesFrom = 8 * kHugePage;

std::size_t mapped_length(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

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
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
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

} // namespace morvanta::platform
