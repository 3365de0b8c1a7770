// The scan grain on the real device: its noise scale keeps the size relative to the frame, the
// softening radius, a new pattern per render, opaque and clipped output.
#include "film/effects/grain/grain_random.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvanta::test {
namespace {

Image render(const State& state, const Image& image) {
    const auto destination = upload(Image(image.width, image.height));
    ScanGrainKernel kernel(queue(), state.grain_options, upload(image), destination, true, "");
    kernel.process();
    return download(destination);
}

TEST(ScanGrainKernel, NoiseScaleFollowsTheFrameSize) {
    ScanGrainKernel kernel(queue(), states::Grain{}, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1080), 2.4f);
    EXPECT_FLOAT_EQ(kernel.noise_scale(3840, 2160), 2.0f * kernel.noise_scale(1920, 1080));
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1920), 2.4f * 1920.0f / 1080.0f);
    // 2.597 at the defaults with the canvas ratio 1: 1 * 4.075 * 1.87 * 0.3408.
    EXPECT_NEAR(kernel.softening_radius(5200, 3100), 2.597f, 1e-3f);

    // A hostile "Size" keeps the scale finite and positive.
    State hostile;
    hostile.grain_options.scale.value = std::numeric_limits<float>::quiet_NaN();
    ScanGrainKernel bounded(queue(), hostile.grain_options, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
    hostile.grain_options.scale.value = -1e30f;
    bounded.set_state(hostile.grain_options);
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
}

TEST(ScanGrainKernel, RendersANewOpaqueClippedPatternEachTime) {
    State state;
    state.grain_options.amount.value = 100.0f;
    Image image = Image::ramp(48, 32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y, 3) = 0.3f;
        }
    }
    scan_grain_random().seed(3);
    const Image first = render(state, image);
    const Image second = render(state, image);
    EXPECT_GT(max_difference(first, second), 1e-3f);
    for (int y = 0; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            ASSERT_EQ(first.at(x, y, 3), 1.0f);
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(first.at(x, y, c), 0.0f);
                ASSERT_LE(first.at(x, y, c), 1.0f);
            }
        }
    }
    scan_grain_random().seed(3);
    EXPECT_EQ(max_difference(render(state, image), first), 0.0f);
}

TEST(ScanGrainKernel, FlatGreyGetsNoise) {
    const Image grey(64, 64, {0.5f, 0.5f, 0.5f, 1.0f});
    const Image result = render(State(), grey);
    EXPECT_GT(variance(result, 1), 1e-7);
}

// The grained texels for one seed, against values the kernel produced texel by texel before it
// computed a run of texels per work-item: a width that is no multiple of the run, sums over every
// texel so that one wrong texel shows, and texels on both sides of a run's edge and at the end of
// a short last run.
TEST(ScanGrainKernel, KeepsItsPatternForASeed) {
    constexpr int kWidth = 61;
    constexpr int kHeight = 23;
    Image picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float v = static_cast<float>(x + 2 * y) / (kWidth + 2.0f * kHeight);
            picture.at(x, y, 0) = v;
            picture.at(x, y, 1) = 1.0f - v;
            picture.at(x, y, 2) = 0.25f + 0.5f * static_cast<float>(y) / kHeight;
            picture.at(x, y, 3) = 1.0f;
        }
    }
    struct Case {
        const char* name;
        void (*edit)(states::Grain&);
        double sums[3];
        // rgb at (0, 0), (7, 4), (8, 4), (15, 9), (16, 9), (60, 22).
        float texels[6][3];
    };
    const int positions[6][2] = {{0, 0}, {7, 4}, {8, 4}, {15, 9}, {16, 9}, {60, 22}};
    const Case cases[] = {
        {"defaults",
         [](states::Grain&) {},
         {680.450757, 721.099099, 684.784221},
         {{0.0f, 1.0f, 0.245335311f},
          {0.135348886f, 0.84100014f, 0.31368345f},
          {0.141030684f, 0.831625819f, 0.324461192f},
          {0.317863703f, 0.701733887f, 0.424872339f},
          {0.326055586f, 0.674296141f, 0.43485868f},
          {0.973929822f, 0.0320840068f, 0.73794663f}}},
        {"strong, monochrome, large clusters",
         [](states::Grain& g) {
             g.amount.value = 100.0f;
             g.is_colored = false;
             g.scale.value = 12.0f;
             g.cluster_size = 5.0f;
             g.shadows.value = 80.0f;
             g.highlights.value = 90.0f;
         },
         {679.264633, 714.675448, 685.559919},
         {{0.0f, 0.998703837f, 0.206647009f},
          {0.132818609f, 0.802498817f, 0.303973556f},
          {0.140368268f, 0.72482872f, 0.326844633f},
          {0.255475491f, 0.548767328f, 0.418072343f},
          {0.267071128f, 0.557013392f, 0.349911273f},
          {0.972511411f, 0.0452483594f, 0.770483851f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        c.edit(state.grain_options);
        scan_grain_random().seed(11);
        const Image result = render(state, picture);
        double sums[3] = {0.0, 0.0, 0.0};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int k = 0; k < 3; ++k) {
                    sums[k] += result.at(x, y, k);
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sums[k], c.sums[k], 1e-3);
        }
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(result.at(positions[i][0], positions[i][1], k), c.texels[i][k], 1e-5f);
            }
        }
    }
}

} // namespace
} // namespace morvanta::test
