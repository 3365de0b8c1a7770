// The halation on the real device with a white square on black: the glow's colour order, impact
// 0, the mask view, the overscan mask, the host's sizes and radii, and viewport renders.
#include "film/effects/halation/halation_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/kernels/glow_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvanta::test {
namespace {

Image render(const State& state, const Image& image,
             const std::shared_ptr<TextureHolder>& mask = nullptr,
             const std::shared_ptr<ViewPortHolder>& viewport = nullptr) {
    const auto destination = upload(Image(image.width, image.height));
    HalationKernel kernel(queue(), state.halation_options, nullptr, nullptr, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    kernel.set_viewport(viewport);
    kernel.process(upload(image), destination);
    return download(destination);
}

const Image& scene() {
    static const Image image = glow_scene();
    return image;
}

const Image& default_render() {
    static const Image image = render(State(), scene());
    return image;
}

// The white square over dim ramps: the powers act where the picture is neither black nor white.
const Image& ramped_scene() {
    static const Image picture = [] {
        Image image = scene();
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const float u = static_cast<float>(x) / static_cast<float>(image.width - 1);
                const float v = static_cast<float>(y) / static_cast<float>(image.height - 1);
                const float ramp[3] = {0.7f * u, 0.6f * v, 0.35f * (u + v)};
                for (int k = 0; k < 3; ++k) {
                    image.at(x, y, k) = std::max(image.at(x, y, k), ramp[k]);
                }
            }
        }
        return image;
    }();
    return picture;
}

// The layer pass takes its powers for a run of texels at once, the mask and contrast read runs;
// the texel-by-texel forms are what they must give, within the rounding of the device's wider
// power. A smaller plane has the mask and contrast resample their runs.
TEST(HalationKernel, TheRunFormsGiveTheTexelwisePixels) {
    const struct {
        const char* name;
        void (*edit)(states::Halation&);
    } cases[] = {
        {"defaults", [](states::Halation&) {}},
        {"mask view", [](states::Halation& h) { h.mask_view.mode = true; }},
        {"blue compensation", [](states::Halation& h) { h.blue_compensation.value = 80.0f; }},
        {"strong, wide",
         [](states::Halation& h) {
             h.power.value = 100.0f;
             h.global_diffusion.value = 90.0f;
             h.exposure.low.value = 60.0f;
         }},
        {"smaller plane", [](states::Halation& h) { h.basic_size = 80.0f; }},
    };
    const Image& picture = ramped_scene();
    Image half(scene().width, scene().height, {1.0f, 1.0f, 1.0f, 1.0f});
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width / 3; ++x) {
            half.at(x, y, 0) = half.at(x, y, 1) = half.at(x, y, 2) = 0.0f;
        }
    }
    const auto mask = upload(half);
    for (const auto& c : cases) {
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (masked ? ", gate" : ""));
            states::Halation record;
            c.edit(record);
            Image images[2];
            for (int texelwise = 0; texelwise < 2; ++texelwise) {
                const auto destination = upload(Image(scene().width, scene().height));
                HalationKernel kernel(queue(), record, nullptr, nullptr, true, "");
                if (texelwise == 1) {
                    kernel.use_texelwise_passes();
                }
                if (masked) {
                    kernel.set_overscan_mask(mask);
                }
                kernel.process(upload(picture), destination);
                images[texelwise] = download(destination);
            }
            EXPECT_LT(max_difference(images[0], images[1]), 1e-5f);
            EXPECT_GT(max_difference(images[0], picture), 1e-2f);
        }
    }
}

// The blurs run in three passes of sixteen texels over pooled textures and the passes that change
// nothing are left out; GaussianBlur's planes and every pass are what they must give. Widths that
// are no multiple of sixteen, edges within a blur's reach, a channel without taps, the smoothing
// and a plane smaller than the picture.
TEST(HalationKernel, TheThreePassBlurGivesThePlaneBlursPixels) {
    const struct {
        const char* name;
        void (*edit)(states::Halation&);
    } cases[] = {{"defaults", [](states::Halation&) {}},
                 {"smoothness", [](states::Halation& h) { h.smoothness.value = 60.0f; }},
                 {"green without taps", [](states::Halation& h) { h.hue.value = 0.0f; }},
                 {"smaller plane", [](states::Halation& h) { h.basic_size = 80.0f; }},
                 {"smaller plane, smoothness",
                  [](states::Halation& h) {
                      h.basic_size = 80.0f;
                      h.smoothness.value = 40.0f;
                  }},
                 {"mask view, wide", [](states::Halation& h) {
                      h.mask_view.mode = true;
                      h.local_diffusion.value = 40.0f;
                  }}};
    // A crop around the square, 203 x 97: the blurs reach every edge.
    Image crop(203, 97);
    for (int y = 0; y < crop.height; ++y) {
        for (int x = 0; x < crop.width; ++x) {
            for (int k = 0; k < 4; ++k) {
                crop.at(x, y, k) = ramped_scene().at(x + 170, y + 120, k);
            }
        }
    }
    for (const auto& c : cases) {
        for (const Image* picture : {&ramped_scene(), static_cast<const Image*>(&crop)}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(picture->width));
            states::Halation record;
            c.edit(record);
            Image images[2];
            for (int reference = 0; reference < 2; ++reference) {
                const auto destination = upload(Image(picture->width, picture->height));
                HalationKernel kernel(queue(), record, nullptr, nullptr, true, "");
                if (reference == 1) {
                    kernel.use_reference_passes();
                }
                kernel.process(upload(*picture), destination);
                images[reference] = download(destination);
            }
            EXPECT_LT(max_difference(images[0], images[1]), 1e-6f);
            EXPECT_GT(max_difference(images[0], *picture), 1e-3f);
        }
    }
}

TEST(HalationKernel, SizesAndRadiiFollowTheFrame) {
    HalationKernel kernel(queue(), states::Halation{}, nullptr, nullptr, true, "");
    const HalationKernel::Plan big = kernel.plan(6000, 4000);
    EXPECT_EQ(big.working_width, 1620u);
    EXPECT_EQ(big.working_height, 1080u);
    // 2.4 + 0.225 * 0.7734; green takes the hue's half; the second blur (P + 1) = 1.5 times.
    EXPECT_NEAR(big.r1, 2.574f, 1e-3f);
    EXPECT_NEAR(big.r2, 1.287f, 1e-3f);
    EXPECT_NEAR(big.second_r1, 1.5f * big.r1, 1e-5f);
    EXPECT_NEAR(big.second_r2, 1.5f * big.r2, 1e-5f);
    EXPECT_EQ(big.dilate_size, 4u);

    // No higher than basic_size: its own size, radii shrinking with it.
    const HalationKernel::Plan small = kernel.plan(1200, 800);
    EXPECT_EQ(small.working_width, 1200u);
    EXPECT_EQ(small.working_height, 800u);
    EXPECT_NEAR(small.r1, 2.4f * 800.0f / 1080.0f + 0.225f * 0.7734f, 1e-4f);

    State state;
    state.halation_options.exposure.high.value = 0.0f;
    kernel.set_state(state.halation_options);
    EXPECT_EQ(kernel.plan(6000, 4000).dilate_size, 6u);
}

TEST(HalationKernel, AViewportAtOneToOneKeepsTheRadiusOfTheWholeFrame) {
    HalationKernel kernel(queue(), states::Halation{}, nullptr, nullptr, true, "");
    const HalationKernel::Plan whole = kernel.plan(kSceneWidth, kSceneHeight);
    // The top half of the frame, one texture pixel per frame pixel.
    kernel.set_viewport(std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 0.5f},
        ViewPortHolder::Pair{kSceneWidth, kSceneHeight / 2},
        ViewPortHolder::Pair{kSceneWidth, kSceneHeight}));
    const HalationKernel::Plan half = kernel.plan(kSceneWidth, kSceneHeight / 2);
    EXPECT_NEAR(half.r1, whole.r1, 1e-5f);
    EXPECT_NEAR(half.r2, whole.r2, 1e-5f);
}

// The plans of the whole frame and of a view showing all of it at view_width x view_height.
std::pair<HalationKernel::Plan, HalationKernel::Plan>
plansAtFit(const states::Halation& record, std::size_t width, std::size_t height,
           std::size_t view_width, std::size_t view_height) {
    HalationKernel kernel(queue(), record, nullptr, nullptr, true, "");
    const HalationKernel::Plan whole = kernel.plan(width, height);
    kernel.set_viewport(std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 1.0f},
        ViewPortHolder::Pair{static_cast<float>(view_width), static_cast<float>(view_height)},
        ViewPortHolder::Pair{static_cast<float>(width), static_cast<float>(height)}));
    return {whole, kernel.plan(view_width, view_height)};
}

// A view at fit shows the frame smaller than the frame works: every radius, the global spread's
// too, shrinks with it, so that the glow reaches as far across the frame as in the written file.
TEST(HalationKernel, AViewAtFitSpreadsAsFarAcrossTheFrameAsTheWholeFrame) {
    states::Halation record;
    record.global_diffusion.value = record.global_diffusion.max;
    record.local_diffusion.value = record.local_diffusion.max;
    const auto [whole, view] = plansAtFit(record, 6000, 4000, 1500, 1000);
    ASSERT_EQ(view.working_height, 1000u);
    const float scale = 1000.0f / static_cast<float>(whole.working_height);
    EXPECT_NEAR(view.r1, whole.r1 * scale, 1e-4f * whole.r1);
    EXPECT_NEAR(view.r2, whole.r2 * scale, 1e-4f * whole.r2);
    EXPECT_NEAR(view.second_r1, whole.second_r1 * scale, 1e-4f * whole.second_r1);
    EXPECT_NEAR(view.second_r2, whole.second_r2 * scale, 1e-4f * whole.second_r2);
}

// A blur narrower than a texel would barely reach the neighbours if its radius were only scaled:
// the view at half the frame's working scale widens it, never past the frame's own radius.
TEST(HalationKernel, AViewAtFitWidensABlurNarrowerThanATexel) {
    states::Halation record;
    record.power.value = 100.0f;
    record.global_diffusion.value = 66.0f;
    const auto [whole, view] = plansAtFit(record, 256, 160, 128, 80);
    ASSERT_EQ(view.working_height, 80u);
    const std::pair<float, float> radii[] = {{whole.r1, view.r1},
                                             {whole.r2, view.r2},
                                             {whole.second_r1, view.second_r1},
                                             {whole.second_r2, view.second_r2}};
    for (const auto& [frame, shown] : radii) {
        EXPECT_GE(shown, 0.5f * frame);
        EXPECT_LT(shown, frame);
    }
    ASSERT_LT(whole.r2, 1.0f);
    EXPECT_GT(view.r2, 0.6f * whole.r2);
}

// A tile taller than wide of a wide frame works at the frame's scale, with the frame's radii.
TEST(HalationKernel, APortraitTileOfAWideFrameKeepsTheFramesScaleAndRadius) {
    HalationKernel kernel(queue(), states::Halation{}, nullptr, nullptr, true, "");
    const HalationKernel::Plan whole = kernel.plan(6000, 4000);
    kernel.set_viewport(portrait_tile_of_a_wide_frame());
    const HalationKernel::Plan tile = kernel.plan(1000, 2000);
    EXPECT_EQ(tile.working_width, 270u);
    EXPECT_EQ(tile.working_height, 540u);
    EXPECT_NEAR(tile.r1, whole.r1, 1e-5f);
    EXPECT_NEAR(tile.second_r2, whole.second_r2, 1e-5f);
}

TEST(HalationKernel, BesideTheSquareRedLeadsGreenLeadsBlue) {
    const Image& out = default_render();
    const int y = kSquareTop + kSquareSide / 2;
    const int x = kSquareLeft + kSquareSide; // the first column right of the square
    const float r = out.at(x, y, 0);
    const float g = out.at(x, y, 1);
    const float b = out.at(x, y, 2);
    EXPECT_GT(r, 0.01f);
    EXPECT_GT(r, g);
    EXPECT_GT(g, b);
    EXPECT_GE(b, 0.0f);
    // Far from the square the black stays black.
    EXPECT_EQ(out.at(20, 20, 0), 0.0f);
    EXPECT_EQ(out.at(20, 20, 3), 1.0f);
}

TEST(HalationKernel, ImpactZeroGivesTheSourceAndTheMaskViewTheGlowAlone) {
    State none;
    none.halation_options.opacity.value = 0.0f;
    EXPECT_EQ(max_difference(render(none, scene()), scene()), 0.0f);

    State mask_view;
    mask_view.halation_options.mask_view.mode = true;
    const Image glow = render(mask_view, scene());
    const Image& full = default_render();
    float largest = 0.0f;
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const float expected =
                    std::clamp(full.at(x, y, c) - scene().at(x, y, c), 0.0f, 1.0f);
                ASSERT_NEAR(glow.at(x, y, c), expected, 1e-5f) << x << "," << y;
                largest = std::max(largest, glow.at(x, y, c));
            }
            ASSERT_EQ(glow.at(x, y, 3), 1.0f);
        }
    }
    EXPECT_GT(largest, 0.01f);
}

TEST(HalationKernel, TheOverscanMaskWeightsTheGlow) {
    // A mask of 0 everywhere takes all the glow; a 1 x 1 mask is no mask.
    const Image zero(kSceneWidth / 2, kSceneHeight / 2, {0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(max_difference(render(State(), scene(), upload(zero)), scene()), 0.0f);
    EXPECT_EQ(max_difference(render(State(), scene(), upload(Image(1, 1))), default_render()),
              0.0f);
}

TEST(HalationKernel, AViewportRenderOfTheTopRowsMatchesTheWholeRender) {
    constexpr int rows = 240;
    const Image top = rows_of(scene(), 0, rows);
    const auto viewport = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f},
        ViewPortHolder::Pair{1.0f, static_cast<float>(rows) / kSceneHeight},
        ViewPortHolder::Pair{kSceneWidth, rows}, ViewPortHolder::Pair{kSceneWidth, kSceneHeight});
    const Image part = render(State(), top, nullptr, viewport);
    // Away from the cut the two agree, glow included.
    EXPECT_LT(max_difference(rows_of(part, 0, rows - 20), rows_of(default_render(), 0, rows - 20)),
              1e-3f);
}

TEST(HalationKernel, RunningWithoutASourceIsAnError) {
    HalationKernel kernel(queue(), states::Halation{}, nullptr, upload(Image(4, 4)), true, "");
    try {
        kernel.process();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "get_encoder_size must be defined for kernel: kernel_bilinear");
    }
}

} // namespace
} // namespace morvanta::test
