// The colour head kernel on the real device: neutral settings, the filtration of each dial, the
// lightness and density holds, the quadratic impact, the split-toning weights and the overscan
// mask.
#include "gpu/kernels/color_head_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace morvanta::test {
namespace {

using Rgb = std::array<float, 3>;

struct Settings {
    float yellow = 0.0f, magenta = 0.0f, cyan = 0.0f; // stored, [-50, 50]
    float preserve_exposure = 100.0f;                 // stored, [0, 100]
    float impact = 100.0f;                            // stored, [0, 100]
    bool preserve_density = false;
    bool toning = false;
    float shadows = 0.0f, midtones = 0.0f, highlights = 0.0f; // stored, [-100, 100]
};

State state_with(const Settings& s) {
    State state;
    states::ColorHead& head = state.print_options.color_head;
    head.yellow.value = s.yellow;
    head.magenta.value = s.magenta;
    head.cyan.value = s.cyan;
    head.preserve_exposure.value = s.preserve_exposure;
    head.blending.opacity.value = s.impact;
    head.preserve_density = s.preserve_density;
    states::SplitToning& toning = state.print_options.toning;
    toning.enabled = s.toning;
    toning.shadows.value = s.shadows;
    toning.midtones.value = s.midtones;
    toning.highlights.value = s.highlights;
    return state;
}

Image run(const Settings& s, const Image& image,
          const std::shared_ptr<TextureHolder>& mask = nullptr) {
    const auto destination = upload(Image(image.width, image.height));
    ColorHeadKernel kernel(queue(), state_with(s), upload(image), destination, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    kernel.process();
    return download(destination);
}

Image uniform(Rgb c, float alpha = 1.0f) {
    return Image(2, 2, {c[0], c[1], c[2], alpha});
}

Rgb pixel(const Image& image, int x = 0, int y = 0) {
    return {image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2)};
}

float lum(Rgb c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// CIE L* of an sRGB-encoded colour.
float lightness(Rgb c) {
    float linear[3];
    for (int i = 0; i < 3; ++i) {
        linear[i] = c[i] > 0.04045f ? std::pow((c[i] + 0.055f) / 1.055f, 2.4f) : c[i] / 12.92f;
    }
    const float y = 0.2126f * linear[0] + 0.7152f * linear[1] + 0.0722f * linear[2];
    return y > 0.008856f ? 116.0f * std::cbrt(y) - 16.0f : 903.3f * y;
}

// The white balance at temperature t and tint 0, as the toning bands use it.
Rgb white_balance(Rgb c, float t) {
    const float x = t < 0.0f ? 0.31271f - t * 0.1f : 0.31271f - t * 0.05f;
    const float y = 2.87f * x - 3.0f * x * x - 0.27509507f;
    const float xyz[3] = {x / y, 1.0f, (1.0f - x - y) / y};
    const float to_lms[3][3] = {
        {0.7328f, 0.4296f, -0.1624f}, {-0.7036f, 1.6975f, 0.0061f}, {0.0030f, 0.0136f, 0.9834f}};
    const float lin_lms[3][3] = {{0.390405f, 0.549941f, 0.00892632f},
                                 {0.0708416f, 0.963172f, 0.00135775f},
                                 {0.0231082f, 0.128021f, 0.936245f}};
    const float lms_lin[3][3] = {{2.85847f, -1.62879f, -0.0248910f},
                                 {-0.210182f, 1.15820f, 0.000324281f},
                                 {-0.0418120f, -0.118169f, 1.06867f}};
    const float white[3] = {0.949237f, 1.03542f, 1.08728f};
    float lms[3];
    for (int i = 0; i < 3; ++i) {
        const float illuminant =
            to_lms[i][0] * xyz[0] + to_lms[i][1] * xyz[1] + to_lms[i][2] * xyz[2];
        lms[i] = (lin_lms[i][0] * c[0] + lin_lms[i][1] * c[1] + lin_lms[i][2] * c[2]) * white[i] /
                 illuminant;
    }
    Rgb r;
    for (int i = 0; i < 3; ++i) {
        r[i] = std::clamp(lms_lin[i][0] * lms[0] + lms_lin[i][1] * lms[1] + lms_lin[i][2] * lms[2],
                          0.0f, 1.0f);
    }
    return r;
}

void expect_near(Rgb actual, Rgb expected, float tolerance) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
    }
}

// Within [0, 1]: two trips through Lab and the white balance at temperature 0 change nothing.
TEST(ColorHeadKernel, NeutralSettingsAreAnIdentity) {
    for (const auto& [w, h] : {std::pair{4, 4}, std::pair{17, 9}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Image image = Image::noise(w, h, 3);
        for (float& v : image.rgba) {
            v = std::clamp(v, 0.0f, 1.0f);
        }
        EXPECT_LT(max_difference(run({}, image), image), 1e-3f);
        // Toning values without the toning switch change nothing.
        EXPECT_LT(
            max_difference(run({.shadows = 100.0f, .midtones = -70.0f, .highlights = 40.0f}, image),
                           image),
            1e-3f);
    }
}

// Outside [0, 1] the lightness held is the input's own, so only the range is promised, and only at
// full impact without preserve density: a partial impact keeps part of the input, and the colour
// blend takes the input's luminance even above 1.
TEST(ColorHeadKernel, OutputStaysWithinTheUnitRange) {
    const Image image = Image::ramp(16, 16);
    for (const Settings& s :
         {Settings{}, Settings{.cyan = 50.0f, .toning = true, .shadows = 100.0f},
          Settings{.yellow = -50.0f, .preserve_exposure = 0.0f}}) {
        const Image result = run(s, image);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_GE(result.at(x, y, c), 0.0f);
                    EXPECT_LE(result.at(x, y, c), 1.0f);
                }
                EXPECT_EQ(result.at(x, y, 3), image.at(x, y, 3));
            }
        }
    }
}

TEST(ColorHeadKernel, EachDialAddsItsFilterColour) {
    struct Case {
        const char* name;
        Settings settings;
        Rgb expected;
    };
    const Case cases[] = {
        {"cyan +1", {.cyan = 50.0f, .preserve_exposure = 0.0f}, {0.79542f, 0.56797f, 0.52745f}},
        {"magenta +1",
         {.magenta = 50.0f, .preserve_exposure = 0.0f},
         {0.53660f, 0.80196f, 0.53660f}},
        {"yellow -1",
         {.yellow = -50.0f, .preserve_exposure = 0.0f},
         {0.49216f, 0.46340f, 0.20327f}},
        {"cyan -0.5 and yellow +0.5",
         {.yellow = 25.0f, .cyan = -25.0f, .preserve_exposure = 0.0f},
         {0.5f - 113.0f / 765.0f + 3.0f / 765.0f, 0.5f - 26.0f / 765.0f + 14.0f / 765.0f,
          0.5f - 10.5f / 765.0f + 113.5f / 765.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(pixel(run(c.settings, uniform({0.5f, 0.5f, 0.5f}))), c.expected, 2e-4f);
    }
}

// Without toning the second lightness correction may be left out only where the first one clipped
// nothing: a strong filter pushes some noise colours out of range, and each must come out as it
// does with a toning too faint to see.
TEST(ColorHeadKernel, LeavingOutTheToningKeepsClippedColoursCorrected) {
    Image image = Image::noise(17, 3, 5);
    for (float& v : image.rgba) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    const Settings plain{.magenta = -30.0f, .cyan = 50.0f};
    Settings faint = plain;
    faint.toning = true;
    faint.midtones = 0.01f;
    EXPECT_LT(max_difference(run(plain, image), run(faint, image)), 1e-3f);
}

TEST(ColorHeadKernel, PreserveExposureKeepsTheLightness) {
    const Rgb inputs[] = {{0.5f, 0.5f, 0.5f}, {0.3f, 0.6f, 0.2f}, {0.7f, 0.4f, 0.55f}};
    for (const Rgb& in : inputs) {
        const Rgb out = pixel(run({.cyan = 30.0f}, uniform(in)));
        EXPECT_NEAR(lightness(out), lightness(in), 0.05f);
        // A red cast: red gains on the other two.
        EXPECT_GT(out[0] - in[0], out[1] - in[1]);
        EXPECT_GT(out[0] - in[0], out[2] - in[2]);
    }
}

TEST(ColorHeadKernel, PreserveDensityKeepsTheLuminance) {
    const Rgb inputs[] = {{0.5f, 0.5f, 0.5f}, {0.3f, 0.6f, 0.2f}, {0.6f, 0.4f, 0.5f}};
    for (const Rgb& in : inputs) {
        const Rgb out = pixel(run(
            {.yellow = 20.0f, .cyan = 40.0f, .preserve_exposure = 0.0f, .preserve_density = true},
            uniform(in)));
        EXPECT_NEAR(lum(out), lum(in), 1e-3f);
        EXPECT_GT(out[0] - in[0], 0.02f);
    }
}

// The impact acts quadratically: half the slider moves a quarter of the way.
TEST(ColorHeadKernel, ImpactFiftyMovesAQuarterOfTheWay) {
    const Rgb inputs[] = {{0.5f, 0.5f, 0.5f}, {0.2f, 0.4f, 0.3f}};
    for (const bool density : {false, true}) {
        for (const Rgb& in : inputs) {
            Settings s{.magenta = -20.0f,
                       .cyan = 30.0f,
                       .preserve_exposure = 50.0f,
                       .preserve_density = density};
            const Rgb full = pixel(run(s, uniform(in)));
            s.impact = 50.0f;
            const Rgb half = pixel(run(s, uniform(in)));
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(half[c], in[c] + 0.25f * (full[c] - in[c]), 1e-4f);
            }
        }
    }
}

// Only the shadows band is tinted: the highlights band then pulls back toward the untoned grey.
TEST(ColorHeadKernel, SplitToningWeighsTheBandsByLuma) {
    struct Case {
        float grey;
        float shadows_weight;
        float highlights_weight;
    };
    const Case cases[] = {
        {0.5f, 0.18627f, 0.043937f},
        {0.2f, 0.70664f, 0.0f},
        {0.05f, 0.94596f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        const Rgb grey{c.grey, c.grey, c.grey};
        const Rgb tinted = white_balance(grey, 0.8f);
        Rgb expected;
        for (int ch = 0; ch < 3; ++ch) {
            const float toned = grey[ch] + c.shadows_weight * (tinted[ch] - grey[ch]);
            expected[ch] = toned + c.highlights_weight * (grey[ch] - toned);
        }
        const Settings s{.preserve_exposure = 0.0f, .toning = true, .shadows = 100.0f};
        expect_near(pixel(run(s, uniform(grey))), expected, 3e-4f);
    }
}

TEST(ColorHeadKernel, TheOverscanMaskLimitsTheEffect) {
    // Left half 0 (the frame), right half 1 (the picture), at two mask sizes.
    auto mask_image = [](int w, int h) {
        Image mask(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float m = x < w / 2 ? 0.0f : 1.0f;
                mask.at(x, y, 0) = mask.at(x, y, 1) = mask.at(x, y, 2) = m;
                mask.at(x, y, 3) = 1.0f;
            }
        }
        return mask;
    };
    const Settings s{.cyan = 50.0f, .preserve_exposure = 0.0f};
    Image image(8, 8, {0.5f, 0.5f, 0.5f, 0.75f});
    const Rgb effect{0.79542f, 0.56797f, 0.52745f};
    for (const int mask_size : {8, 32}) {
        SCOPED_TRACE(mask_size);
        const Image result = run(s, image, upload(mask_image(mask_size, mask_size)));
        for (int y = 0; y < 8; ++y) {
            expect_near(pixel(result, 0, y), {0.5f, 0.5f, 0.5f}, 1e-5f);
            expect_near(pixel(result, 3, y), {0.5f, 0.5f, 0.5f}, 1e-5f);
            expect_near(pixel(result, 4, y), effect, 2e-4f);
            expect_near(pixel(result, 7, y), effect, 2e-4f);
            EXPECT_EQ(result.at(0, y, 3), 0.75f);
        }
    }
}

// The placeholder mask copies the source's descriptor: without a source there is none to copy.
TEST(ColorHeadKernel, RunningWithoutASourceIsAnError) {
    ColorHeadKernel kernel(queue(), State(), nullptr, upload(Image(2, 2)), true, "");
    EXPECT_THROW(kernel.process(), std::runtime_error);
}

} // namespace
} // namespace morvanta::test
