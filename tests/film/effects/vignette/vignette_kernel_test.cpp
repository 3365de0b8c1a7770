// The vignette on the real device against a scalar form of its gradient: the defaults, the
// ellipse, the centre, the mask display, feather 0, the opacity, viewports and in-place runs.
#include "film/effects/vignette/vignette_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace morvanta::test {
namespace {

// The edges must differ, since their distance is the divisor. With edges -0.5 and 1.5, x = 0 gives
// t = 0.25 and so 0.0625 * 2.5 = 0.15625.
float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The vignetted value of an opaque grey v at pixel (x, y) of a whole w x h frame.
float reference(const states::Vignette& v, float value, int x, int y, int w, int h) {
    // Showing the mask and dragging the position act alike: the record's feather, exposure and
    // opacity are set aside for fixed values, while size, ratio and centre still count.
    const bool mask = v.mask_view.mode || v.position.in_progress;
    const float g0 = v.gradient.size.mapped();
    const float g1 = mask ? v.gradient.feather.lo : v.gradient.feather.mapped();
    // A feather of 0 would put both edges at g0 and make smoothstep divide by zero, so a band
    // 0.0011 wide around g0 stands in for the step.
    const float start = g1 == 0.0f ? g0 - 0.0001f : g0 - g1;
    const float end = g1 == 0.0f ? g0 + 0.001f : g0 + g1;
    const float exposure = mask ? -3.0f : v.exposure.value;
    const float o = mask ? 1.0f : v.opacity.mapped();
    // Recentred so that a mapped ratio of 0.5 leaves a circle. At 1, ex is 2 and the ellipse is
    // half as wide; at 0, ey is 2 and it is half as high.
    const float ratio = (v.ratio.mapped() - 0.5f) * 2.0f;
    // Distances are measured in frame heights: at 48 x 32 the horizontal part is scaled by 1.5,
    // which keeps the circle round in pixels.
    const float sx = static_cast<float>(w) / static_cast<float>(h);
    const float ex = ratio < 0.0f ? 1.0f : 1.0f + ratio;
    const float ey = ratio < 0.0f ? 1.0f - ratio : 1.0f;
    const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    // The centre is stored from -1 to 1 across the frame, so a coord of (1, 0) becomes (1, 0.5),
    // the middle of the right edge.
    const float cx = (v.position.coord.x + 1.0f) * 0.5f;
    const float cy = (v.position.coord.y + 1.0f) * 0.5f;
    const float d = std::hypot((fx - cx) * sx * ex, (fy - cy) * ey);
    const float k = smoothstep(start, end, d);
    const float rgb = value + (value * std::exp2(exposure) - value) * k;
    // The opacity enters twice, before the clamp and after it, so at 0.5 a change that does not
    // clip arrives at a quarter of its strength.
    return value + o * (std::clamp(o * rgb + (1.0f - o) * value, 0.0f, 1.0f) - value);
}

// Runs the kernel into a separate texture of the image's size and waits for it to complete, so the
// download reads finished texels. With no viewport the image counts as the whole frame.
Image render(const State& state, const Image& image,
             const std::shared_ptr<ViewPortHolder>& viewport = nullptr) {
    const auto destination = upload(Image(image.width, image.height));
    VignetteKernel kernel(queue(), state.vignette_options, upload(image), destination, true, "");
    kernel.set_viewport(viewport);
    kernel.process();
    return download(destination);
}

TEST(VignetteKernel, MatchesTheGradientForEachSetting) {
    struct Case {
        const char* name;
        std::function<void(states::Vignette&)> edit;
    };
    const Case cases[] = {
        {"defaults", [](states::Vignette&) {}},
        {"narrow across", [](states::Vignette& v) { v.ratio.value = 100.0f; }},
        {"narrow down", [](states::Vignette& v) { v.ratio.value = -100.0f; }},
        {"centre on the right edge",
         [](states::Vignette& v) {
             v.position.coord = {1.0f, 0.0f};
         }},
        {"strong, half opacity",
         [](states::Vignette& v) {
             // Two stops up reach the clamp: where k is 1, 0.5 becomes 2, the first blend at half
             // opacity gives 1.25, the clamp cuts that to 1 and the second blend ends at 0.75.
             v.exposure.value = 2.0f;
             v.gradient.size.value = 20.0f;
             v.gradient.feather.value = 30.0f;
             v.opacity.value = 50.0f;
         }},
        {"mask display", [](states::Vignette& v) { v.mask_view.mode = true; }},
        {"position dragged", [](states::Vignette& v) { v.position.in_progress = true; }},
        {"feather 0", [](states::Vignette& v) { v.gradient.feather.value = 0.0f; }},
    };
    // Unequal sides, so that a missing aspect correction would show.
    constexpr int w = 48;
    constexpr int h = 32;
    const Image grey(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        c.edit(state.vignette_options);
        const Image result = render(state, grey);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float expected = reference(state.vignette_options, 0.5f, x, y, w, h);
                ASSERT_NEAR(result.at(x, y, 0), expected, 1e-5f) << x << "," << y;
                ASSERT_NEAR(result.at(x, y, 2), expected, 1e-5f) << x << "," << y;
                // Alpha must come through exactly, whereas the colours are allowed rounding
                // differences.
                ASSERT_EQ(result.at(x, y, 3), 1.0f);
            }
        }
    }
}

TEST(VignetteKernel, DefaultsDarkenEvenTheCentreAndTheCornersMost) {
    // An odd side puts the centre of pixel 16 exactly on the frame's centre (16.5 / 33 = 0.5),
    // where the distance is 0.
    constexpr int side = 33;
    const Image grey(side, side, {0.5f, 0.5f, 0.5f, 1.0f});
    const Image result = render(State(), grey);
    // k = smoothstep(-0.5, 1.5, 0) = 0.15625 at the centre.
    const float centre = 0.5f + (0.5f * std::exp2(-0.25f) - 0.5f) * 0.15625f;
    EXPECT_NEAR(result.at(16, 16, 1), centre, 1e-5f);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{side - 1, 0}, std::pair{0, side - 1},
                               std::pair{side - 1, side - 1}}) {
        // A corner pixel lies about 0.69 from the centre, where k is about 0.64: roughly 0.449
        // against 0.488 at the centre, well beyond the margin.
        EXPECT_LT(result.at(x, y, 1), centre - 0.01f);
    }
}

TEST(VignetteKernel, FeatherZeroIsAStep) {
    State state;
    state.vignette_options.gradient.feather.value = 0.0f;
    // One stop down halves the grey, so the two sides of the step are 0.5 and 0.25, too far apart
    // to be confused.
    state.vignette_options.exposure.value = -1.0f;
    const Image result = render(state, Image(64, 32, {0.5f, 0.5f, 0.5f, 1.0f}));
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float v = result.at(x, y, 0);
            // Only a 0.0011 wide band may lie between; none of these pixel centres falls in it.
            if (std::fabs(v - 0.5f) < 1e-6f) {
                ++inside;
            } else if (std::fabs(v - 0.25f) < 1e-6f) {
                ++outside;
            } else {
                ADD_FAILURE() << "value " << v << " at " << x << "," << y;
            }
        }
    }
    // Both sides must occur, or a frame left wholly unchanged or wholly darkened would pass.
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

TEST(VignetteKernel, AViewportRendersItsPartOfTheFullFrame) {
    constexpr int w = 64;
    constexpr int h = 32;
    const Image image = Image::ramp(w, h);
    const Image full = render(State(), image);

    // The source holds just the right half, so the kernel has to take the gradient's place from
    // the viewport; treated as a whole frame, the half would be darkened around its own middle.
    Image right(w / 2, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                right.at(x, y, c) = image.at(x + w / 2, y, c);
            }
        }
    }
    // The part's origin and extent as fractions of the frame, then the sizes in pixels of the part
    // and of the whole.
    const auto viewport = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.5f, 0.0f}, ViewPortHolder::Pair{0.5f, 1.0f},
        ViewPortHolder::Pair{w / 2, h}, ViewPortHolder::Pair{w, h});
    const Image part = render(State(), right, viewport);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(part.at(x, y, c), full.at(x + w / 2, y, c), 1e-4f) << x << "," << y;
            }
        }
    }
}

TEST(VignetteKernel, RunsInPlaceAndNeedsASource) {
    const Image grey(16, 16, {0.5f, 0.5f, 0.5f, 1.0f});
    const auto texture = upload(grey);
    // One texture is both source and destination; the result must equal, to the bit, that of a run
    // with two textures.
    VignetteKernel kernel(queue(), states::Vignette{}, texture, texture, true, "");
    kernel.process();
    EXPECT_EQ(max_difference(download(texture), render(State(), grey)), 0.0f);

    // Filled with grey beforehand, so that a run without a source can be seen to leave the
    // destination's contents as they were.
    const auto untouched = upload(grey);
    VignetteKernel no_source(queue(), states::Vignette{}, nullptr, untouched, true, "");
    no_source.process();
    EXPECT_EQ(max_difference(download(untouched), grey), 0.0f);
}

} // namespace
} // namespace morvanta::test
