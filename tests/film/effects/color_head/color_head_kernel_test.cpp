// The colour head kernel on the real device: neutral settings, the filtration of each dial, the
// lightness and density holds, the quadratic impact, the split-toning weights, the overscan mask,
// and the whole formula against a double-precision reference.
#include "film/effects/color_head/color_head_kernel.h"
#include "gpu/framework/pass_kernel.h"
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
    ColorHeadKernel kernel(queue(), color_head_inputs(state_with(s)), upload(image), destination,
                           true, "");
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

// The whole formula in double precision, texel by texel.
namespace reference {

struct Colour {
    double r, g, b;
};

double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
Colour mix(Colour a, Colour b, double t) {
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}
double linearize(double c) {
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}
double encode(double v) {
    return std::clamp(v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v, 0.0, 1.0);
}
double lab_f(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}
double lab_f_inverse(double f) {
    return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116.0) / 7.787;
}
Colour lab(Colour c) {
    const double r = linearize(c.r), g = linearize(c.g), b = linearize(c.b);
    const double fx = lab_f((41.24 * r + 35.76 * g + 18.05 * b) / 95.047);
    const double fy = lab_f((21.26 * r + 71.52 * g + 7.22 * b) / 100.0);
    const double fz = lab_f((1.93 * r + 11.92 * g + 95.05 * b) / 108.883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}
Colour rgb(Colour lab) {
    const double fy = (lab.r + 16) / 116, fx = lab.g / 500 + fy, fz = fy - lab.b / 200;
    const double x = lab_f_inverse(fx) * 0.95047, y = lab_f_inverse(fy);
    const double z = lab_f_inverse(fz) * 1.08883;
    return {encode(3.2406 * x - 1.5372 * y - 0.4986 * z),
            encode(-0.9689 * x + 1.8758 * y + 0.0415 * z),
            encode(0.0557 * x - 0.2040 * y + 1.0570 * z)};
}
Colour keep_lightness(Colour c, double reference_l, double preserve) {
    Colour l = lab(c);
    l.r = mix(l.r, reference_l, preserve);
    return rgb(l);
}
double lum(Colour c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}
Colour clip(Colour c) {
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
    const auto toward = [&](double k) {
        return Colour{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    };
    if (n < 0 && l - n > 0) {
        c = toward(l / (l - n));
    }
    if (x > 1 && x - l > 0) {
        c = toward((1 - l) / (x - l));
    }
    return c;
}
Colour blend(Colour base, Colour overlay, bool color, double opacity) {
    Colour r;
    if (color) {
        const double d = lum(base) - lum(overlay);
        r = mix(base, clip({overlay.r + d, overlay.g + d, overlay.b + d}), opacity);
    } else {
        r = mix(base, overlay, opacity);
        r = {std::clamp(r.r, 0.0, 1.0), std::clamp(r.g, 0.0, 1.0), std::clamp(r.b, 0.0, 1.0)};
    }
    return mix(base, r, std::clamp(opacity, 0.0, 1.0));
}
Colour balance(Colour c, double t) {
    const Rgb b =
        white_balance({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)},
                      static_cast<float>(t));
    return {b[0], b[1], b[2]};
}
Colour tone(Colour t, Colour r, double temperature, double weight) {
    const Colour balanced = mix(t, balance(r, temperature), weight);
    return {std::clamp(balanced.r, 0.0, 1.0), std::clamp(balanced.g, 0.0, 1.0),
            std::clamp(balanced.b, 0.0, 1.0)};
}
double band(double luma, double centre, double width) {
    const double d = (luma - centre) / width;
    return std::exp(-0.5 * d * d);
}

Colour colour_head(Colour in, Colour mask, const State& state) {
    const states::ColorHead& head = state.print_options.color_head;
    const states::SplitToning& toning = state.print_options.toning;
    const double on = toning.enabled ? 1.0 : 0.0;
    const double cyan = head.cyan.mapped(), magenta = head.magenta.mapped();
    const double yellow = head.yellow.mapped(), preserve = head.preserve_exposure.mapped();
    const bool color = head.preserve_density;
    const Colour filtration = {(226 * cyan + 28 * magenta + 6 * yellow) / 765,
                               (52 * cyan + 231 * magenta + 28 * yellow) / 765,
                               (21 * cyan + 28 * magenta + 227 * yellow) / 765};
    const double reference_l = lab(in).r;
    Colour result = {in.r + filtration.r, in.g + filtration.g, in.b + filtration.b};
    result = blend(in, keep_lightness(result, reference_l, preserve), color, 1.0);
    const double luma = 0.2125 * result.r + 0.7154 * result.g + 0.0721 * result.b;
    Colour t = tone(result, result, toning.midtones.mapped() * on, band(luma, 0.5, 0.2));
    t = tone(t, result, toning.shadows.mapped() * on, band(luma, -0.05, 0.3));
    t = tone(t, result, toning.highlights.mapped() * on, band(luma, 1.0, 0.2));
    t = keep_lightness(t, reference_l, preserve);
    t = {mix(in.r, t.r, mask.r), mix(in.g, t.g, mask.g), mix(in.b, t.b, mask.b)};
    return blend(in, t, color, head.blending.opacity.mapped());
}

} // namespace reference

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

// A mask smaller than the output is read at its own size and stretched over the output, as the
// other effects read it: the same colours as with the mask resampled to the output's size first,
// on rows wide enough for the whole-item reads of the output.
TEST(ColorHeadKernel, AMaskSmallerThanTheOutputIsStretchedOverIt) {
    Image image = Image::noise(48, 6, 21);
    for (float& v : image.rgba) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    Image mask(12, 3);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const float m = x < mask.width / 2 ? 0.0f : 1.0f;
            mask.at(x, y, 0) = mask.at(x, y, 1) = mask.at(x, y, 2) = m;
            mask.at(x, y, 3) = 1.0f;
        }
    }
    const auto small = upload(mask);
    const auto stretched = upload(Image(image.width, image.height));
    PassKernel(queue(), small, stretched, true, "").process();
    const Settings s{.cyan = 50.0f, .preserve_exposure = 0.0f};
    const Image plain = run(s, image);
    const Image from_small = run(s, image, small);
    const Image from_stretched = run(s, image, stretched);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(from_small.at(x, y, c), from_stretched.at(x, y, c), 1e-6f)
                    << x << ", " << y << " channel " << c;
            }
        }
        // The frame side keeps the source, the picture side takes the effect.
        expect_near(pixel(from_small, 0, y), pixel(image, 0, y), 1e-5f);
        expect_near(pixel(from_small, 47, y), pixel(plain, 47, y), 1e-5f);
    }
}

// Every setting against the double-precision formula, on a width that leaves a partial group of
// texels at the end of each row, with colours in [0, 1] (beyond it the colour blend of a
// luminance above 1 magnifies rounding without bound). A Lab trip in single precision loses up to
// about 2e-4 on a few saturated near-black colours, so the mean error tells a fault from rounding.
TEST(ColorHeadKernel, MatchesTheFormulaInDoublePrecision) {
    Image image = Image::noise(37, 5, 11);
    for (float& v : image.rgba) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    Image mask = Image::noise(37, 5, 12);
    for (float& v : mask.rgba) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    const struct {
        const char* name;
        Settings settings;
        bool masked;
    } cases[] = {
        {"neutral", {}, false},
        {"dials", {.yellow = 5.0f, .magenta = -10.0f, .cyan = 20.0f}, false},
        {"half preserve", {.magenta = -10.0f, .cyan = 20.0f, .preserve_exposure = 50.0f}, false},
        {"toning",
         {.cyan = 20.0f, .toning = true, .shadows = 50.0f, .midtones = -30.0f, .highlights = 20.0f},
         false},
        {"density at impact 70", {.cyan = 20.0f, .impact = 70.0f, .preserve_density = true}, false},
        {"mask", {.magenta = 30.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = state_with(c.settings);
        const Image result = run(c.settings, image, c.masked ? upload(mask) : nullptr);
        double worst = 0.0;
        double sum = 0.0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const reference::Colour in{image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2)};
                const reference::Colour m =
                    c.masked
                        ? reference::Colour{mask.at(x, y, 0), mask.at(x, y, 1), mask.at(x, y, 2)}
                        : reference::Colour{1.0, 1.0, 1.0};
                const reference::Colour out = reference::colour_head(in, m, state);
                for (const auto& [channel, expected] :
                     {std::pair{0, out.r}, std::pair{1, out.g}, std::pair{2, out.b}}) {
                    const double error = std::fabs(result.at(x, y, channel) - expected);
                    worst = std::max(worst, error);
                    sum += error;
                }
                EXPECT_EQ(result.at(x, y, 3), image.at(x, y, 3));
            }
        }
        EXPECT_LT(worst, 2e-4);
        EXPECT_LT(sum / (3.0 * image.width * image.height), 5e-6);
    }
}

// A channel far outside the display range (here 5000) takes its group of texels down a slower
// path with the library's guarded curves: its neighbours come out as they do without it.
TEST(ColorHeadKernel, ChannelsFarOutOfRangeLeaveTheirNeighboursAlone) {
    Image image = Image::noise(32, 2, 7);
    for (float& v : image.rgba) {
        v = std::clamp(v, 0.0f, 1.0f);
    }
    Image wild = image;
    wild.at(3, 0, 1) = 5000.0f;
    wild.at(20, 1, 2) = -5000.0f;
    const Settings s{.magenta = 10.0f, .cyan = 25.0f, .toning = true, .midtones = 40.0f};
    const Image plain = run(s, image);
    const Image result = run(s, wild);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 32; ++x) {
            for (int c = 0; c < 3; ++c) {
                if ((x == 3 && y == 0) || (x == 20 && y == 1)) {
                    EXPECT_GE(result.at(x, y, c), 0.0f);
                    EXPECT_LE(result.at(x, y, c), 1.0f);
                } else {
                    // The two paths' curves round apart by up to about 1.1e-5 near black where
                    // the driver compiles without fused multiply-adds.
                    EXPECT_NEAR(result.at(x, y, c), plain.at(x, y, c), 2e-5f)
                        << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

// The placeholder mask copies the source's descriptor: without a source there is none to copy.
TEST(ColorHeadKernel, RunningWithoutASourceIsAnError) {
    ColorHeadKernel kernel(queue(), color_head_inputs(State{}), nullptr, upload(Image(2, 2)), true,
                           "");
    EXPECT_THROW(kernel.process(), std::runtime_error);
}

} // namespace
} // namespace morvanta::test
