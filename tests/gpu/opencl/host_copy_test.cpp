// The host copy split over the cores: every byte of sizes around the split points arrives, and
// nothing past the end is written.
#include "gpu/opencl/host_copy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Copies buffers from zero bytes to just over 65 MiB and compares them byte by byte, with a marked
// guard area behind the target that has to stay as it was.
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
            // The product alone repeats every 256 bytes. The shifted term adds one per 4096 bytes,
            // so byte 4096 is 1 where byte 0 is 0, and data taken from the neighbouring block
            // shows.
            source[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        }
        std::vector<std::uint8_t> target(row.bytes + kGuard, kUntouched);
        morvanta::opencl::copy_on_threads(target.data(), source.data(), row.bytes);
        for (std::size_t i = 0; i < row.bytes; ++i) {
            // Stops at the first wrong byte, as a misplaced share could otherwise report millions.
            ASSERT_EQ(target[i], source[i]) << "at byte " << i;
        }
        for (std::size_t i = row.bytes; i < target.size(); ++i) {
            ASSERT_EQ(target[i], kUntouched) << "written past the end at " << i;
        }
    }
}

} // namespace
