// The host copy split over the cores: every byte of sizes around the split points arrives, and
// nothing past the end is written.
#include "gpu/opencl/host_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUntouched = 0xa5;

TEST(HostCopy, EveryByteArrivesAndNothingPastTheEndIsWritten) {
    struct Row {
        const char* name;
        std::size_t bytes;
    };
    const Row rows[] = {
        {"empty", 0},
        {"one byte", 1},
        {"just under one share", kMiB - 1},
        {"two shares and a bit", 2 * kMiB + 17},
        {"shares not a multiple of a cache line", 7 * kMiB + 3},
        {"more shares than cores", 65 * kMiB + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> source(row.bytes);
        for (std::size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        }
        std::vector<std::uint8_t> target(row.bytes + kGuard, kUntouched);
        morvanta::opencl::copy_on_threads(target.data(), source.data(), row.bytes);
        for (std::size_t i = 0; i < row.bytes; ++i) {
            ASSERT_EQ(target[i], source[i]) << "at byte " << i;
        }
        for (std::size_t i = row.bytes; i < target.size(); ++i) {
            ASSERT_EQ(target[i], kUntouched) << "written past the end at " << i;
        }
    }
}

// Large buffers get memory aligned for huge pages, every byte writable; a buffer whose texels are
// never written keeps only the page of its header resident, as the driver's allocation did.
TEST(HugePages, LargeBuffersAreAlignedAndOnlyTouchedPagesAreResident) {
    EXPECT_EQ(morvanta::opencl::allocate_huge_pages(kMiB), nullptr);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {16 * kMiB, 16 * kMiB + 16, 97 * kMiB + 5}) {
        SCOPED_TRACE(bytes);
        auto* memory = static_cast<std::uint8_t*>(morvanta::opencl::allocate_huge_pages(bytes));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 * kMiB), 0u);
        memory[0] = 1;
        std::vector<unsigned char> resident((bytes + page - 1) / page);
        ASSERT_EQ(mincore(memory, bytes, resident.data()), 0);
        std::size_t pages = 0;
        for (const unsigned char state : resident) {
            pages += state & 1;
        }
        EXPECT_EQ(pages, 1u);
        memory[bytes - 1] = 2;
        EXPECT_EQ(memory[0] + memory[bytes - 1], 3);
        morvanta::opencl::free_huge_pages(memory, bytes);
    }
    morvanta::opencl::free_huge_pages(nullptr, kMiB);
}

} // namespace
