// ResampleKernel on the real device: the kernel each mode runs, the position frame (corners on
// corners, the tenth-of-a-texel shift), constant images, and extents of one texel.
#include "gpu/framework/function.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::CommandEncoder;
using morvanta::Function;
using morvanta::PassKernel;
using morvanta::ResampleKernel;
using morvanta::RgbaFromTexture;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::kTestLibrary;
using morvanta::test::queue;
using Texture = std::shared_ptr<TextureHolder>;

constexpr MVNT_InterpolationMode kModes[] = {MVNT_Bilinear, MVNT_Bicubic, MVNT_Smooth_Bicubic,
                                             MVNT_BoxAverage};

// Texel (x, y) holds value(x, y) in every channel but alpha, which holds `alpha`.
Texture image(std::size_t width, std::size_t height,
              const std::function<float(std::size_t, std::size_t)>& value, float alpha) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> texels;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const float v = value(x, y);
            texels.insert(texels.end(), {v, v, v, alpha});
        }
    }
    return TextureHolder::Make(queue(), desc, texels.data());
}

Texture blank(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue(), desc);
}

std::vector<float> resample(const Texture& source, std::size_t width, std::size_t height,
                            MVNT_InterpolationMode mode) {
    const Texture destination = blank(width, height);
    ResampleKernel(queue(), source, destination, mode, true, "").process();
    std::vector<float> texels(width * height * 4);
    RgbaFromTexture(queue(), texels.data(), texels.size() * sizeof(float), destination, false,
                    false, "kernel_texture_to_buffer", true, "");
    return texels;
}

TEST(ResampleKernel, EachModeRunsItsKernel) {
    const char* names[] = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                           "kernel_box_average"};
    for (int i = 0; i < 4; ++i) {
        ResampleKernel kernel(queue(), nullptr, nullptr, kModes[i], true, "");
        EXPECT_EQ(kernel.get_name(), names[i]);
    }
    for (const int mode : {-1, 4}) {
        EXPECT_THROW(ResampleKernel(queue(), nullptr, nullptr,
                                    static_cast<MVNT_InterpolationMode>(mode), true, ""),
                     std::invalid_argument)
            << mode;
    }
}

// The weights of every filter sum to one; only the box average sets alpha to 1.
TEST(ResampleKernel, AConstantImageStaysConstantUnderEveryMode) {
    const Texture source = image(
        9, 7, [](auto, auto) { return 0.625f; }, 0.25f);
    struct Extent {
        std::size_t width, height;
    };
    for (const MVNT_InterpolationMode mode : kModes) {
        for (const Extent e : {Extent{9, 7}, Extent{4, 3}, Extent{23, 17}}) {
            const std::vector<float> texels = resample(source, e.width, e.height, mode);
            const float alpha = mode == MVNT_BoxAverage ? 1.0f : 0.25f;
            for (std::size_t i = 0; i < texels.size(); ++i) {
                ASSERT_NEAR(texels[i], i % 4 == 3 ? alpha : 0.625f, 1e-6f)
                    << ResampleKernel::kernel_name(mode) << " to " << e.width << "x" << e.height
                    << ", element " << i;
            }
        }
    }
}

// At the same size x maps to x, moved to x - 0.1: a 0.9 / 0.1 blend with the left neighbour; the
// first column reads its clamped self.
TEST(ResampleKernel, BilinearAtTheSameSizeBlendsATenthOfTheLeftNeighbour) {
    const std::size_t width = 8;
    const Texture source = image(
        width, 3, [](std::size_t x, auto) { return 4.0f * x; }, 1);
    const std::vector<float> texels = resample(source, width, 3, MVNT_Bilinear);
    for (std::size_t x = 0; x < width; ++x) {
        const float expected = x == 0 ? 0.0f : 0.1f * 4.0f * (x - 1) + 0.9f * 4.0f * x;
        EXPECT_NEAR(texels[(width + x) * 4], expected, 1e-5f) << "x = " << x;
    }
}

// Corners map onto corners: the last texel maps to W - 1 (then W - 1.1) whatever the scale.
TEST(ResampleKernel, FirstAndLastTexelsLineUp) {
    const Texture source = image(
        9, 5, [](std::size_t x, auto) { return 10.0f * x; }, 1);
    const std::vector<float> down = resample(source, 5, 5, MVNT_Bilinear);
    EXPECT_NEAR(down[0], 0.0f, 1e-5f);
    EXPECT_NEAR(down[4 * 4], 0.1f * 70.0f + 0.9f * 80.0f, 1e-4f);
    // Middle: 2 / 4 x 8 = 4, shifted to 3.9.
    EXPECT_NEAR(down[2 * 4], 39.0f, 1e-4f);
}

// A one-texel extent has no span to divide by: it stands for the middle of the other image, and
// a one-texel source fills the whole destination.
TEST(ResampleKernel, ExtentsOfOneTexelGiveFiniteResults) {
    const Texture ramp = image(
        5, 5, [](std::size_t x, auto) { return 1.0f * x; }, 1);
    const Texture single = image(
        1, 1, [](auto, auto) { return 0.75f; }, 1);
    for (const MVNT_InterpolationMode mode : kModes) {
        const std::string name = ResampleKernel::kernel_name(mode);
        const std::vector<float> point = resample(ramp, 1, 1, mode);
        EXPECT_TRUE(std::isfinite(point[0])) << name;
        EXPECT_GE(point[0], 0.0f) << name;
        EXPECT_LE(point[0], 4.0f) << name;
        if (mode == MVNT_Bilinear) {
            EXPECT_NEAR(point[0], 1.9f, 1e-5f); // the middle, 2, shifted
        }

        const std::vector<float> column = resample(ramp, 1, 4, mode);
        for (std::size_t i = 0; i < column.size(); ++i) {
            ASSERT_TRUE(std::isfinite(column[i])) << name << ", element " << i;
        }

        const std::vector<float> filled = resample(single, 6, 4, mode);
        for (std::size_t i = 0; i < filled.size(); i += 4) {
            ASSERT_NEAR(filled[i], 0.75f, 1e-6f) << name << ", texel " << i / 4;
        }
    }
}

// Bilinear writes a run of texels per work-item, loading the taps of a run inside the source in
// pairs: every texel of widths around the run length, from float and half sources, up, at the
// same size and down, is the one-texel formula's.
TEST(ResampleKernel, BilinearRunsMatchTheTexelFormula) {
    const std::size_t sh = 5;
    // Eighths, which a half texel holds exactly.
    auto value = [](std::size_t x, std::size_t y) {
        return static_cast<float>((3 * x + 5 * y) % 11) / 8.0f - 0.5f;
    };
    for (const std::size_t sw : {7u, 41u}) {
        const Texture floats = image(sw, sh, value, 1);
        TextureDesc half = floats->get_desc();
        half.pixel_format = TextureDesc::PixelFormat::rgba16float;
        const Texture halves = TextureHolder::Make(queue(), half);
        PassKernel(queue(), floats, halves, true, "").process();
        auto at = [&](float x, float y) {
            auto clamped = [&](float i, float j) {
                return value(static_cast<std::size_t>(std::clamp(i, 0.0f, sw - 1.0f)),
                             static_cast<std::size_t>(std::clamp(j, 0.0f, sh - 1.0f)));
            };
            const float u = std::floor(x);
            const float v = std::floor(y);
            const float top = clamped(u, v) + (clamped(u + 1, v) - clamped(u, v)) * (x - u);
            const float bottom =
                clamped(u, v + 1) + (clamped(u + 1, v + 1) - clamped(u, v + 1)) * (x - u);
            return top + (bottom - top) * (y - v);
        };
        for (const Texture& source : {floats, halves}) {
            for (const std::size_t width : {1u, 15u, 16u, 17u, 33u, 41u, 90u}) {
                const std::size_t height = 3;
                const std::vector<float> texels = resample(source, width, height, MVNT_Bilinear);
                for (std::size_t y = 0; y < height; ++y) {
                    for (std::size_t x = 0; x < width; ++x) {
                        const float cx =
                            (width > 1 ? static_cast<float>(x) / (width - 1) : 0.5f) * (sw - 1);
                        const float cy = static_cast<float>(y) / (height - 1) * (sh - 1);
                        ASSERT_NEAR(texels[(y * width + x) * 4], at(cx - 0.1f, cy - 0.1f), 1e-5f)
                            << sw << " to " << width << ", texel (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

// The box average writes a run of texels per work-item, its reads vector loads where the run's
// columns are consecutive: every texel is the one-texel form's, from float and half sources, at
// the same size (consecutive columns but at the edges), down by about four, up, and widths around
// the run length.
TEST(ResampleKernel, BoxAverageRunsMatchTheTexelwiseForm) {
    auto value = [](std::size_t x, std::size_t y) {
        return static_cast<float>((7 * x + 3 * y) % 13) / 5.0f - 0.7f;
    };
    struct Case {
        std::size_t sw, sh, width, height;
    };
    for (const TextureDesc::PixelFormat format :
         {TextureDesc::PixelFormat::rgba32float, TextureDesc::PixelFormat::rgba16float}) {
        for (const Case c :
             {Case{53, 9, 53, 9}, Case{37, 7, 37, 7}, Case{150, 41, 37, 11}, Case{7, 5, 33, 6},
              Case{40, 8, 17, 3}, Case{40, 8, 1, 4}, Case{5, 4, 16, 2}}) {
            SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                         std::to_string(c.width) + "x" + std::to_string(c.height) +
                         (format == TextureDesc::PixelFormat::rgba16float ? ", half" : ""));
            const Texture floats = image(c.sw, c.sh, value, 0.5f);
            TextureDesc desc = floats->get_desc();
            desc.pixel_format = format;
            const Texture source = TextureHolder::Make(queue(), desc);
            PassKernel(queue(), floats, source, true, "").process();
            const Texture destination = blank(c.width, c.height);
            Function(queue(), "kernel_box_average_texelwise", true, kTestLibrary)
                .execute([&](CommandEncoder& encoder) {
                    encoder.set(source, 0);
                    encoder.set(destination, 1);
                    return CommandEncoder::Size::from_texture(destination);
                });
            std::vector<float> expected(c.width * c.height * 4);
            RgbaFromTexture(queue(), expected.data(), expected.size() * sizeof(float), destination,
                            false, false, "kernel_texture_to_buffer", true, "");
            EXPECT_EQ(resample(source, c.width, c.height, MVNT_BoxAverage), expected);
        }
    }
}

} // namespace
