#include "platform/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace morvanta::platform {
namespace {

// The x86-64 and arm64 huge page with 4 KiB pages; where pages are larger the advice only aligns
// more than it needs.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below a few huge pages the faults saved are not worth a mapping of its own.
constexpr std::size_t kHugePagesFrom = 8 * kHugePage;

// The virtio device id of a memory balloon, and its feature bit of free page reporting.
constexpr std::string_view kBalloonDevice = "0x0005";
constexpr std::size_t kFreePageReporting = 5;

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Read once: the machine does not change while the program runs.
bool huge_pages_pay_here() {
    static const bool pay = huge_pages_pay("/sys/bus/virtio/devices");
    return pay;
}

std::size_t mapped_length(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

bool huge_pages_pay(const std::filesystem::path& virtio_devices) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(virtio_devices, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path device = it->path();
        // A device without a driver reports nothing.
        std::error_code unbound;
        if (first_line(device / "device") != kBalloonDevice ||
            !std::filesystem::exists(device / "driver", unbound)) {
            continue;
        }
        // One character per feature bit, bit 0 first.
        const std::string features = first_line(device / "features");
        if (features.size() > kFreePageReporting && features[kFreePageReporting] == '1') {
            return false;
        }
    }
    return true;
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
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const std::size_t lead = (kHugePage - address % kHugePage) % kHugePage;
    if (lead != 0) {
        munmap(begin, lead);
    }
    munmap(begin + lead + length, kHugePage - lead);
    // The first huge page keeps small ones: a texture's header is written at creation and its
    // texels may never be, which would leave 2 MB resident for 16 bytes. Advice only: where huge
    // pages are off the memory works with small ones.
    if (huge_pages_pay_here()) {
        madvise(begin + lead + kHugePage, length - kHugePage, MADV_HUGEPAGE);
    }
    return begin + lead;
}

void free_huge_pages(void* memory, std::size_t bytes) {
    if (memory) {
        munmap(memory, mapped_length(bytes));
    }
}

} // namespace morvanta::platform
