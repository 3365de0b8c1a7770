// The patch random sources: the stated ranges and moments of each draw, the uniform real formula
// on the engine's output, and a fixed seed repeating a sequence.
#include "gpu/kernels/patch_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace morvanta::impl {
namespace {

// The seed is fixed, so the samples are the same on each run. With 20000 draws the mean of the
// warp offsets has a standard error of about 0.2 / 141 = 0.0014, well inside the tolerance of
// 0.01.
TEST(PatchRandom, DrawsStayInTheirRangesWithTheirMoments) {
    PatchRandom source;
    source.seed(42);
    double warp_sum = 0, warp_square = 0, angle_sum = 0, angle_square = 0;
    std::set<std::int64_t> flips;
    const int n = 20000;
    source.draw([&](PatchDraws& d) {
        for (int i = 0; i < n; ++i) {
            const float p = d.position(), o = d.opacity_factor(), s = d.scale_factor();
            ASSERT_TRUE(p >= 0.0f && p < 1.0f);
            ASSERT_TRUE(o >= 0.7f && o < 1.0f);
            ASSERT_TRUE(s >= 0.4f && s < 1.0f);
            const double w = d.warp_offset(), a = d.angle();
            warp_sum += w;
            warp_square += w * w;
            angle_sum += a;
            angle_square += a * a;
            // The set must end up as exactly 0 to 3, so a missing value fails as much as one out
            // of range.
            flips.insert(d.flip());
            const std::int64_t k = d.uniform_int(3, 5);
            ASSERT_TRUE(k >= 3 && k <= 5);
        }
    });
    const double warp_mean = warp_sum / n, angle_mean = angle_sum / n;
    EXPECT_NEAR(warp_mean, -0.2, 0.01);
    // The deviation is the square root of the mean square less the squared mean.
    EXPECT_NEAR(std::sqrt(warp_square / n - warp_mean * warp_mean), 0.2, 0.01);
    EXPECT_NEAR(angle_mean, 0.0, 0.03);
    EXPECT_NEAR(std::sqrt(angle_square / n - angle_mean * angle_mean), 1.0, 0.03);
    EXPECT_EQ(flips, (std::set<std::int64_t>{0, 1, 2, 3}));
}

TEST(PatchRandom, AUniformRealTakesTheTop24BitsOfOneOutput) {
    PatchRandom source;
    source.seed(7);
    std::mt19937_64 engine(7);
    // The two declarators are evaluated from left to right, so `first` really is the engine's
    // first output.
    const std::uint64_t first = engine(), second = engine();
    source.draw([&](PatchDraws& d) {
        // Shifting by 40 leaves 24 bits, which a float holds exactly, so the result stays below 1.
        // A shifted value of 2^23 gives 0.5, and the opacity formula turns that into 0.85.
        EXPECT_EQ(d.position(), static_cast<float>(first >> 40) * 0x1.0p-24f);
        EXPECT_EQ(d.opacity_factor(), static_cast<float>(second >> 40) * 0x1.0p-24f * 0.3f + 0.7f);
    });
}

// Different kinds of draws are mixed, so a value held over from the first run would shift the
// second and show up.
TEST(PatchRandom, AFixedSeedRepeatsTheSequence) {
    PatchRandom source;
    const auto sequence = [&] {
        source.seed(99);
        return source.draw([](PatchDraws& d) {
            std::vector<float> values;
            for (int i = 0; i < 5; ++i) {
                values.push_back(d.warp_offset());
                values.push_back(d.position());
                values.push_back(static_cast<float>(d.uniform_int(0, 199)));
            }
            return values;
        });
    };
    EXPECT_EQ(sequence(), sequence());
}

} // namespace
} // namespace morvanta::impl
