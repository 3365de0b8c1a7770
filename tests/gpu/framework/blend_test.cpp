// BlendKernel and the nine modes of the device blend against a host reference, the quadratic
// opacity, masks and the overlay image kernel.
#include "core/states/vector_types.h"
#include "gpu/framework/blend_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta::test {
namespace {

// The weights add up to 1, so a grey has its own value as luminance, and adding the same amount to
// all three colours raises the luminance by exactly that amount. setlum depends on this.
float lum(const Rgba& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// Pulls a colour back into 0..1 by shrinking its distance to its own luminance, which keeps that
// luminance. {1.2, 0.6, 0.6} has l = 0.7794, so each distance is scaled by 0.2206 / 0.4206 and the
// result is about {1.0, 0.685, 0.685}. l, n and x are read once, before either loop changes c, so
// that the three channels share one factor.
Rgba clipcolor(Rgba c) {
    const float l = lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        // The second condition keeps the divisor above zero. A colour whose channels are equally
        // negative has no distance to shrink and passes through as it is.
        if (n < 0.0f && l - n > 0.0f) {
            c[i] = l + (c[i] - l) * l / (l - n);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (x > 1.0f && x - l > 0.0f) {
            c[i] = l + (c[i] - l) * (1.0f - l) / (x - l);
        }
    }
    return c;
}

// Shifts the three colours by one common amount, then lets clipcolor repair what left the range.
// Alpha is carried along untouched, and the caller ignores it.
Rgba setlum(Rgba c, float l) {
    const float d = l - lum(c);
    return clipcolor({c[0] + d, c[1] + d, c[2] + d, c[3]});
}

// The host form of the device blend: the opacity's alpha inside the mode, its colour in the final
// mix.
Rgba blend(const Rgba& base, const Rgba& overlay, MVNT_BlendingMode mode, const Rgba& opacity) {
    // Both names hold the opacity's alpha; its three colours are not used until the return
    // statement.
    const float m = opacity[3];
    const float oa = m;
    Rgba r = base;
    auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
    auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    switch (mode) {
    case MVNT_Normal: {
        // Coverage of the overlay at weight oa over a base that may itself be transparent. Base
        // colour is weighted by its alpha, so the sum below has to be divided by the total
        // coverage again.
        const float a = oa + base[3] * (1.0f - oa);
        for (int c = 0; c < 3; ++c) {
            // When both the opacity and the base alpha are zero, a is 0 and the divisor becomes 1,
            // which gives 0 instead of a division by zero.
            r[c] = clamp01((overlay[c] * oa + base[c] * base[3] * (1.0f - oa)) /
                           (a <= 0.0f ? a + 1.0f : a));
        }
        r[3] = clamp01(a);
        break;
    }
    case MVNT_Luminosity:
    case MVNT_Color: {
        // The two modes are one operation with the roles swapped: Luminosity gives the base the
        // overlay's luminance, Color gives the overlay the base's. Only the three colours of s are
        // used, and the base keeps its alpha.
        const Rgba s =
            mode == MVNT_Luminosity ? setlum(base, lum(overlay)) : setlum(overlay, lum(base));
        for (int c = 0; c < 3; ++c) {
            r[c] = base[c] * (1.0f - oa) + s[c] * oa;
        }
        r[3] = base[3];
        break;
    }
    // Alpha is mixed along with the colours and nothing is clamped, so values outside 0..1 come
    // through.
    case MVNT_Mix:
        for (int c = 0; c < 4; ++c) {
            r[c] = mix(base[c], overlay[c], m);
        }
        break;
    case MVNT_Overlay:
        for (int c = 0; c < 3; ++c) {
            // The base is compared with half its alpha to choose between darkening and lightening.
            // With both alphas 1 the branches reduce to 2sb and 1 - 2(1 - b)(1 - s): b = 0.25, s =
            // 0.5 gives 0.25, and b = 0.75, s = 0.8 gives 0.9.
            const float b = base[c], s = overlay[c], ba = base[3], sa = oa;
            r[c] = 2.0f * b < ba
                       ? 2.0f * s * b + s * (1.0f - ba) + b * (1.0f - sa)
                       : sa * ba - 2.0f * (ba - b) * (sa - s) + s * (1.0f - ba) + b * (1.0f - sa);
        }
        // The result is opaque whatever alpha the base had, even at opacity 0.
        r[3] = 1.0f;
        break;
    case MVNT_Min:
    case MVNT_Max:
        // The choice is made channel by channel, alpha included, so one texel can take red from
        // the base and green from the overlay.
        for (int c = 0; c < 4; ++c) {
            const float e =
                mode == MVNT_Min ? std::min(overlay[c], base[c]) : std::max(overlay[c], base[c]);
            r[c] = mix(base[c], e, m);
        }
        break;
    case MVNT_Add:
    case MVNT_Subtract:
        for (int c = 0; c < 3; ++c) {
            const float e = mode == MVNT_Add ? base[c] + overlay[c] : base[c] - overlay[c];
            // The sum is clamped before it is weighted, which matters at partial opacity: 0.7 +
            // 0.6 at weight 0.5 mixes towards 1.0 and gives 0.85, not 0.95. The outer clamp is
            // still needed because the base may lie outside 0..1.
            r[c] = clamp01(mix(base[c], clamp01(e), oa));
        }
        r[3] = 1.0f;
        break;
    }
    // The second weighting, by the opacity's colour, covers the three colours only; alpha leaves
    // as the mode set it. At opacity 0 the base colour returns unclamped, even where the mode had
    // clamped r.
    return {base[0] + (r[0] - base[0]) * clamp01(opacity[0]),
            base[1] + (r[1] - base[1]) * clamp01(opacity[1]),
            base[2] + (r[2] - base[2]) * clamp01(opacity[2]), r[3]};
}

// A plain opacity fills all four channels, so the colours are weighted by it twice, once in the
// mode and once in the final mix.
Rgba blend(const Rgba& base, const Rgba& overlay, MVNT_BlendingMode mode, float m) {
    return blend(base, overlay, mode, Rgba{m, m, m, m});
}

Image blend_on_device(const Image& base, const Image& overlay, MVNT_BlendingMode mode,
                      float opacity, const std::shared_ptr<TextureHolder>& mask = nullptr) {
    // The destination starts at 9, far from the values these tests expect, so a texel the kernel
    // fails to write shows up as a large difference.
    const auto destination = upload(Image(base.width, base.height, {9, 9, 9, 9}));
    BlendKernel kernel(queue(), upload(base), destination, upload(overlay), mask, opacity, mode,
                       MVNT_Bilinear, true, "");
    kernel.process();
    return download(destination);
}

// The overlay laid over the base by its own alpha, as the kernel does before the mode.
Rgba laid(const Rgba& base, const Rgba& overlay) {
    Rgba r{};
    for (int c = 0; c < 4; ++c) {
        // The loop includes alpha: an overlay alpha of 0.5 over an opaque base gives 0.75. An
        // opaque overlay replaces the base entirely, and one with alpha 0 leaves it as it is.
        r[c] = base[c] + (overlay[c] - base[c]) * overlay[3];
    }
    return r;
}

TEST(Blend, EveryModeMatchesTheReference) {
    const Image base = Image::ramp(9, 7);
    Image overlay = Image::noise(9, 7, 13);
    // Only every fourth value, the alpha, is clamped, because laid uses it as a weight. The
    // overlay's colours stay as the noise made them.
    for (int i = 3; i < static_cast<int>(overlay.rgba.size()); i += 4) {
        overlay.rgba[i] = std::clamp(overlay.rgba[i], 0.0f, 1.0f);
    }
    // Walks the enum by value, so it covers just the modes numbered from MVNT_Normal to
    // MVNT_Subtract; one placed outside that span would need the bounds changed.
    for (int mode = MVNT_Normal; mode <= MVNT_Subtract; ++mode) {
        for (const float opacity : {0.0f, 0.4f, 1.0f}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " opacity " + std::to_string(opacity));
            const Image result =
                blend_on_device(base, overlay, static_cast<MVNT_BlendingMode>(mode), opacity);
            Image expected(9, 7);
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 9; ++x) {
                    const Rgba b = base.read(x, y);
                    // The mode never sees the raw overlay: it is first laid over the base by its
                    // own alpha, and that result is what gets blended.
                    const Rgba r = blend(b, laid(b, overlay.read(x, y)),
                                         static_cast<MVNT_BlendingMode>(mode), opacity);
                    for (int c = 0; c < 4; ++c) {
                        expected.at(x, y, c) = r[c];
                    }
                }
            }
            EXPECT_LT(max_difference(result, expected), 1e-5f);
        }
    }
}

// The expected values are written out instead of coming from the host blend, so a mistake shared
// by the kernel and the reference would still be caught. All overlays here are opaque, which makes
// laid a no-op and leaves the mode alone under test.
TEST(Blend, StatedCases) {
    struct Case {
        const char* name;
        MVNT_BlendingMode mode;
        Rgba base, overlay;
        float opacity;
        Rgba expected;
    };
    // In the quadratic row red goes from 0.2 to 0.6 inside the mode and ends at 0.4 after the
    // final mix. The opacity 0 row has a base outside 0..1 to show that it is returned unclamped.
    const Case cases[] = {
        {"normal, opacity 1, opaque overlay",
         MVNT_Normal,
         {0.2f, 0.4f, 0.6f, 1.0f},
         {0.9f, 0.1f, 0.5f, 1.0f},
         1.0f,
         {0.9f, 0.1f, 0.5f, 1.0f}},
        {"normal, opacity 0",
         MVNT_Normal,
         {0.2f, 1.4f, -0.6f, 1.0f},
         {0.9f, 0.1f, 0.5f, 1.0f},
         0.0f,
         {0.2f, 1.4f, -0.6f, 1.0f}},
        {"normal acts quadratically",
         MVNT_Normal,
         {0.2f, 0.2f, 0.2f, 1.0f},
         {1.0f, 0.6f, 0.2f, 1.0f},
         0.5f,
         {0.4f, 0.3f, 0.2f, 1.0f}},
        {"add clamps",
         MVNT_Add,
         {0.7f, 0.7f, 0.7f, 0.5f},
         {0.6f, 0.6f, 0.6f, 1.0f},
         1.0f,
         {1.0f, 1.0f, 1.0f, 1.0f}},
        {"subtract clamps",
         MVNT_Subtract,
         {0.2f, 0.5f, 0.7f, 1.0f},
         {0.6f, 0.2f, 0.1f, 1.0f},
         1.0f,
         {0.0f, 0.3f, 0.6f, 1.0f}},
        {"overlay treats the colours alike",
         MVNT_Overlay,
         {0.25f, 0.25f, 0.25f, 1.0f},
         {0.5f, 0.5f, 0.5f, 1.0f},
         1.0f,
         {0.25f, 0.25f, 0.25f, 1.0f}},
        {"overlay, bright base",
         MVNT_Overlay,
         {0.75f, 0.75f, 0.75f, 1.0f},
         {0.8f, 0.8f, 0.8f, 1.0f},
         1.0f,
         {0.9f, 0.9f, 0.9f, 1.0f}},
        {"luminosity keeps the base's hue",
         MVNT_Luminosity,
         {0.5f, 0.5f, 0.5f, 1.0f},
         {0.8f, 0.8f, 0.8f, 1.0f},
         1.0f,
         {0.8f, 0.8f, 0.8f, 1.0f}},
        {"colour keeps the base's luminance",
         MVNT_Color,
         {0.3f, 0.3f, 0.3f, 1.0f},
         {0.9f, 0.9f, 0.9f, 1.0f},
         1.0f,
         {0.3f, 0.3f, 0.3f, 1.0f}},
        {"max",
         MVNT_Max,
         {0.2f, 0.8f, 0.5f, 1.0f},
         {0.6f, 0.1f, 0.5f, 1.0f},
         1.0f,
         {0.6f, 0.8f, 0.5f, 1.0f}},
        {"min",
         MVNT_Min,
         {0.2f, 0.8f, 0.5f, 1.0f},
         {0.6f, 0.1f, 0.5f, 1.0f},
         1.0f,
         {0.2f, 0.1f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image result =
            blend_on_device(Image(4, 4, c.base), Image(4, 4, c.overlay), c.mode, c.opacity);
        EXPECT_LT(max_difference(result, Image(4, 4, c.expected)), 1e-6f);
    }
}

TEST(Blend, TheMaskScalesTheOpacity) {
    // Black under white makes each resulting colour equal to the weight that was applied. Both
    // alphas are 1, so mixing them leaves 1.
    const Image base(6, 6, {0.0f, 0.0f, 0.0f, 1.0f});
    const Image overlay(6, 6, {1.0f, 1.0f, 1.0f, 1.0f});
    const Image half = blend_on_device(base, overlay, MVNT_Mix, 1.0f,
                                       upload(Image(6, 6, {0.5f, 0.5f, 0.5f, 0.5f})));
    // Mix weighs by the mask's alpha inside, then by its colour in the final mix: 0.5 x 0.5.
    EXPECT_LT(max_difference(half, Image(6, 6, {0.25f, 0.25f, 0.25f, 1.0f})), 1e-6f);
}

// Rows wider than the texels one work-item takes, with a part run at the right edge, in either
// float format: float textures are read directly, others through the format's conversion.
TEST(Blend, WideMaskedTexturesOfEitherFormatMatchTheReference) {
    for (const bool half : {false, true}) {
        Image base = Image::noise(21, 3, 5);
        Image overlay = Image::noise(21, 3, 6);
        Image mask = Image::noise(21, 3, 7);
        // Overlay alpha and mask values serve as weights and are brought into 0..1; the base keeps
        // the full range of the noise.
        for (Image* image : {&overlay, &mask}) {
            for (float& v : image->rgba) {
                v = std::clamp(v, 0.0f, 1.0f);
            }
        }
        const auto textures = [&](Image& image) {
            return half ? upload_half(image) : upload(image);
        };
        const auto base_texture = textures(base);
        const auto overlay_texture = textures(overlay);
        const auto mask_texture = textures(mask);
        for (int mode = MVNT_Normal; mode <= MVNT_Subtract; ++mode) {
            SCOPED_TRACE(std::string(half ? "rgba16float" : "rgba32float") + " mode " +
                         std::to_string(mode));
            // The source textures are shared by all modes of one format, but each mode gets a
            // fresh destination, so texels left by the previous mode cannot pass for a result.
            const auto destination = upload(Image(21, 3, {9, 9, 9, 9}));
            BlendKernel kernel(queue(), base_texture, destination, overlay_texture, mask_texture,
                               0.8f, static_cast<MVNT_BlendingMode>(mode), MVNT_Bicubic, true, "");
            kernel.process();
            Image expected(21, 3);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 21; ++x) {
                    const Rgba b = base.read(x, y);
                    Rgba m = mask.read(x, y);
                    // Opacity multiplies all four mask channels, so the weights differ per channel
                    // and the Rgba form of blend is needed: a mask of 0.5 becomes 0.4.
                    for (float& v : m) {
                        v *= 0.8f;
                    }
                    const Rgba r = blend(b, laid(b, overlay.read(x, y)),
                                         static_cast<MVNT_BlendingMode>(mode), m);
                    for (int c = 0; c < 4; ++c) {
                        expected.at(x, y, c) = r[c];
                    }
                }
            }
            EXPECT_LT(max_difference(download(destination), expected), 1e-5f);
        }
    }
}

TEST(Blend, BindingErrors) {
    const auto source = upload(Image(4, 4, {0.5f, 0.5f, 0.5f, 1.0f}));
    const auto destination = upload(Image(4, 4));
    // Construction must succeed with a missing overlay, as it stands outside the EXPECT_THROW; the
    // error is due only when process runs.
    BlendKernel no_overlay(queue(), source, destination, nullptr, nullptr, 1.0f, MVNT_Normal,
                           MVNT_Bilinear, true, "");
    EXPECT_THROW(no_overlay.process(), std::runtime_error);
    // Here the overlay and the destination are one texture, which process must refuse, unlike an
    // overlay that is the source.
    BlendKernel onto_itself(queue(), source, destination, destination, nullptr, 1.0f, MVNT_Normal,
                            MVNT_Bilinear, true, "");
    EXPECT_THROW(onto_itself.process(), std::runtime_error);

    // The overlay may be the source: it is read from a copy.
    BlendKernel self(queue(), source, destination, source, nullptr, 1.0f, MVNT_Add, MVNT_Bilinear,
                     true, "");
    self.process();
    EXPECT_LT(max_difference(download(destination), Image(4, 4, {1.0f, 1.0f, 1.0f, 1.0f})), 1e-6f);
    // The same kernel runs again with a new opacity. Getting 0.5 back after the 1.0 above shows
    // that the result is computed from the source and does not build on what the destination held.
    self.set_opacity(0.0f);
    self.process();
    EXPECT_LT(max_difference(download(destination), Image(4, 4, {0.5f, 0.5f, 0.5f, 1.0f})), 1e-6f);
}

TEST(OverlayImage, FlipsAndOffsetsTheOverlay) {
    const Image base(6, 4, {0.0f, 0.0f, 0.0f, 1.0f});
    Image overlay(3, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Each overlay texel has a red of its own, 0.1 to 0.3 in the first row and 0.6 to 0.8
            // in the second, so a wrong flip or offset cannot give the right picture.
            overlay.at(x, y, 0) = 0.1f * (x + 1) + 0.5f * y;
            overlay.at(x, y, 3) = 1.0f;
        }
    }
    const auto overlay_texture = upload(overlay);
    const auto destination = upload(Image(6, 4, {9, 9, 9, 9}));
    Kernel kernel(queue(), "kernel_overlay_image", upload(base), destination, true, "");
    // The callback captures by reference and runs after this statement, so overlay_texture must
    // stay alive until process has returned. Only the first of the two flags is set, and the
    // expectation below mirrors in x alone.
    kernel.argument_callback = [&](CommandEncoder& encoder) {
        encoder.set(overlay_texture, 2);
        encoder.set(1.0f, 3);
        encoder.set(true, 4);
        encoder.set(false, 5);
        encoder.set(math::float2{2.0f, 1.0f}, 6);
        return CommandEncoder::Size{};
    };
    kernel.process();
    const Image result = download(destination);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Subtracting the offset (2, 1) gives the position within the overlay, which covers
            // columns 2 to 4 and rows 1 to 2. Destination (2, 1) is u = 0, v = 0 and so expects
            // overlay column 2, a red of 0.3; elsewhere the black base must show.
            const int u = x - 2, v = y - 1;
            const bool inside = u >= 0 && u < 3 && v >= 0 && v < 2;
            // Mirrored left to right: overlay column 0 lands on the last column of its place.
            const float expected = inside ? overlay.at(2 - u, v, 0) : 0.0f;
            EXPECT_NEAR(result.at(x, y, 0), expected, 1e-6f) << x << "," << y;
            EXPECT_EQ(result.at(x, y, 3), 1.0f);
        }
    }
}

} // namespace
} // namespace morvanta::test
