// The scan grain on the real device: its noise scale keeps the size relative to the frame, the
// softening radius, a new pattern per render, opaque and clipped output.
#include "gpu/kernels/grain_random.h"
#include "gpu/kernels/scan_grain_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvanta::test {
namespace {

// Checks the scan grain kernel in two ways: through its scale and radius functions, which are
// called here without textures, and through whole renders read back from the device. A render
// uploads the picture, builds a fresh kernel on it, runs it and downloads the result. The pattern
// comes from a generator that outlives the kernel, so two renders in a row differ, and setting the
// seed again repeats the first.
Image render(const State& state, const Image& image) {
    const auto destination = upload(Image(image.width, image.height));
    ScanGrainKernel kernel(queue(), state, upload(image), destination, true, "");
    kernel.process();
    return download(destination);
}

TEST(ScanGrainKernel, NoiseScaleFollowsTheFrameSize) {
    ScanGrainKernel kernel(queue(), State(), nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1080), 2.4f);
    EXPECT_FLOAT_EQ(kernel.noise_scale(3840, 2160), 2.0f * kernel.noise_scale(1920, 1080));
    // The width is that of the first check and the height grows from 1080 to 1920, so the scale
    // grows by the same factor: 2.4 * 1.778 = 4.267.
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1920), 2.4f * 1920.0f / 1080.0f);
    // 2.597 at the defaults with the canvas ratio 1: 1 * 4.075 * 1.87 * 0.3408.
    EXPECT_NEAR(kernel.softening_radius(5200, 3100), 2.597f, 1e-3f);

    // A hostile "Size" keeps the scale finite and positive.
    State hostile;
    hostile.grain_options.scale.value = std::numeric_limits<float>::quiet_NaN();
    ScanGrainKernel bounded(queue(), hostile, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
    hostile.grain_options.scale.value = -1e30f;
    bounded.set_state(hostile);
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
}

TEST(ScanGrainKernel, RendersANewOpaqueClippedPatternEachTime) {
    State state;
    state.grain_options.amount.value = 100.0f;
    Image image = Image::ramp(48, 32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The input alpha is below one, so an opaque result cannot be a copy of it.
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
    // The same seed must bring back the first pattern exactly, not just closely.
    scan_grain_random().seed(3);
    EXPECT_EQ(max_difference(render(state, image), first), 0.0f);
}

TEST(ScanGrainKernel, FlatGreyGetsNoise) {
    const Image grey(64, 64, {0.5f, 0.5f, 0.5f, 1.0f});
    // The flat input has no variance of its own, so what is measured comes from the grain.
    const Image result = render(State(), grey);
    EXPECT_GT(variance(result, 1), 1e-7);
}

} // namespace
} // namespace morvanta::test
