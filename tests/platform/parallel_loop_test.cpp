// OpenCV's parallel loop through its hand-over: the parts see what the caller wrote before the
// loop and the caller sees what they wrote. Under the thread sanitizer a hand-over it cannot see
// is reported here.
#include "platform/parallel_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ParallelFor, ThePartsSeeTheCallersWritesAndTheCallerSeesTheirs) {
    constexpr int kSize = 1 << 14;
    for (int round = 0; round < 8; ++round) {
        std::vector<int> input(kSize);
        for (int i = 0; i < kSize; ++i) {
            input[i] = i * 3 + round;
        }
        std::vector<int> output(kSize, -1);
        morvanta::platform::parallelFor(cv::Range(0, kSize), [&](const cv::Range& part) {
            for (int i = part.start; i < part.end; ++i) {
                output[i] = input[i] + 1;
            }
        });
        for (int i = 0; i < kSize; ++i) {
            ASSERT_EQ(output[i], i * 3 + round + 1) << "at " << i;
        }
    }
}

} // namespace
