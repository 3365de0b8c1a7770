// GaussianBlur, OpticalResolution and FastBlur: their tap rules, the device results against
// scalar convolutions, the halved working resolution of large radii and the zero-radius copy.
#include "gpu/framework/fast_blur.h"
#include "gpu/framework/gaussian_blur.h"
#include "gpu/framework/optical_resolution.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace morvanta::test {
namespace {

std::vector<float> gaussian_taps(float radius, float accuracy, float& factor) {
    std::vector<float> taps;
    factor =
        GaussianBlur::weights(0, taps, std::any(GaussianBlurOptions{{radius, 0, 0, 0}, accuracy}));
    return taps;
}

// Where a tap at j on an axis of n reads under the edge mode; -1 adds nothing.
int edge_tap(int j, int n, MVNT_EdgeMode mode) {
    if (j >= 0 && j < n) {
        return j;
    }
    if (mode == MVNT_ADDRESS_BORDER) {
        return -1;
    }
    if (mode == MVNT_ADDRESS_WRAP) {
        j = j < 0 ? -j : 2 * n - 1 - j;
        return j >= 0 && j < n ? j : -1;
    }
    return std::clamp(j, 0, n - 1);
}

// One channel convolved along x then y, clamped edges unless told otherwise.
std::vector<float> convolve(std::vector<float> plane, int w, int h, const std::vector<float>& taps,
                            MVNT_EdgeMode mode = MVNT_ADDRESS_CLAMP) {
    const int half = static_cast<int>(taps.size()) / 2;
    std::vector<float> row(plane.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < static_cast<int>(taps.size()); ++k) {
                const int j = edge_tap(x + k - half, w, mode);
                sum += j < 0 ? 0.0f : taps[k] * plane[y * w + j];
            }
            row[y * w + x] = sum;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < static_cast<int>(taps.size()); ++k) {
                const int j = edge_tap(y + k - half, h, mode);
                sum += j < 0 ? 0.0f : taps[k] * row[j * w + x];
            }
            plane[y * w + x] = sum;
        }
    }
    return plane;
}

Image gaussian_on_device(const Image& image, const std::array<float, 4>& radius) {
    const auto destination = upload(Image(image.width, image.height, {9, 9, 9, 9}));
    GaussianBlur blur(queue(), upload(image), destination, radius, {}, MVNT_ADDRESS_CLAMP, 0.001f,
                      true, "");
    blur.process();
    return download(destination);
}

TEST(GaussianBlur, TapRules) {
    struct Case {
        float radius;
        std::size_t taps;
        float factor;
    };
    const Case cases[] = {
        {0.0f, 0, 1.0f},   {-2.0f, 0, 1.0f},  {1.0f, 7, 1.0f},    {4.0f, 11, 1.0f},
        {17.0f, 39, 1.0f}, {34.0f, 39, 0.5f}, {34.1f, 23, 0.25f}, {100.0f, 31, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        float factor = 0.0f;
        const std::vector<float> taps = gaussian_taps(c.radius, 0.001f, factor);
        EXPECT_EQ(taps.size(), c.taps);
        EXPECT_EQ(factor, c.factor);
        if (taps.empty()) {
            continue;
        }
        EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0f), 1.0f, 1e-6f);
        // exp(-x² / 2) with sigma = r / 2 (after halving): the neighbour over the centre.
        float r = c.radius;
        while (r > 17.0f) {
            r /= 2.0f;
        }
        const std::size_t centre = taps.size() / 2;
        EXPECT_NEAR(taps[centre + 1] / taps[centre], std::exp(-2.0f / (r * r)), 1e-5f);
        EXPECT_EQ(taps[centre - 1], taps[centre + 1]);
    }
    // An accuracy outside (0, 1] is held inside it rather than sizing the taps from a NaN.
    float factor = 0.0f;
    EXPECT_EQ(gaussian_taps(8.0f, 0.001f, factor).size(), 19u);
    EXPECT_EQ(gaussian_taps(8.0f, 0.0f, factor).size(), 25u);
    EXPECT_EQ(gaussian_taps(8.0f, 7.0f, factor).size(), 19u);
    // The user data must be the options record.
    std::vector<float> taps;
    EXPECT_THROW(GaussianBlur::weights(0, taps, std::any(1.0f)), std::bad_any_cast);
}

TEST(GaussianBlur, MatchesTheScalarConvolutionAtFullResolution) {
    // The wide image has runs of outputs whose taps all lie inside the plane, not only runs
    // near the edges.
    for (const Image& image : {Image::noise(23, 17, 5), Image::noise(75, 41, 6)}) {
        const std::array<float, 4> radius{1.0f, 3.0f, 6.0f, 2.0f};
        const Image result = gaussian_on_device(image, radius);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(std::to_string(image.width) + " wide, channel " + std::to_string(c));
            float factor = 0.0f;
            std::vector<float> plane(static_cast<std::size_t>(image.width) * image.height);
            for (int i = 0; i < static_cast<int>(plane.size()); ++i) {
                plane[i] = image.rgba[i * 4 + c];
            }
            const auto expected = convolve(plane, image.width, image.height,
                                           gaussian_taps(radius[c], 0.001f, factor));
            float worst = 0.0f;
            for (int i = 0; i < static_cast<int>(plane.size()); ++i) {
                worst = std::max(worst, std::fabs(result.rgba[i * 4 + c] - expected[i]));
            }
            EXPECT_LT(worst, 2e-6f);
        }
    }
}

TEST(GaussianBlur, BlursThroughTheCurveAndBackLeavingOtherChannels) {
    // Red and green blur as 2^(3 x - 1) and come back; blue and alpha are the source's.
    const Image image = Image::noise(37, 19, 8);
    ChannelsTransform curve;
    curve.trtype = MVNT_log_linear;
    curve.slope = {3.0f, 3.0f, 3.0f, 0.0f};
    curve.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    curve.transform = {1, 1, 0, 0};
    curve.direction = MVNT_Forward;
    curve.transform_at_split = true;
    curve.transform_at_merge = true;
    const std::array<float, 4> radius{2.5f, 4.0f, 0.0f, 0.0f};
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "out of place");
        const auto source = upload(image);
        const auto destination =
            in_place ? source : upload(Image(image.width, image.height, {9, 9, 9, 9}));
        GaussianBlur(queue(), source, destination, radius, curve, MVNT_ADDRESS_CLAMP, 0.001f, true,
                     "")
            .process();
        const Image result = download(destination);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const int n = image.width * image.height;
            if (radius[c] == 0.0f) {
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(result.rgba[i * 4 + c], image.rgba[i * 4 + c]);
                }
                continue;
            }
            std::vector<float> plane(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                plane[i] = std::exp2(image.rgba[i * 4 + c] * 3.0f - 1.0f);
            }
            float factor = 0.0f;
            const auto blurred = convolve(plane, image.width, image.height,
                                          gaussian_taps(radius[c], 0.001f, factor));
            float worst = 0.0f;
            for (int i = 0; i < n; ++i) {
                const float expected = (std::log2(blurred[i]) + 1.0f) / 3.0f;
                worst = std::max(worst, std::fabs(result.rgba[i * 4 + c] - expected));
            }
            EXPECT_LT(worst, 1e-5f);
        }
    }
}

TEST(GaussianBlur, LargeRadiiRunAtHalvedResolution) {
    // Radius 34 blurs a 40 x 36 plane of half size with radius 17 and merges it bicubically.
    const int w = 40, h = 36, pw = 20, ph = 18;
    const Image image = Image::noise(w, h, 11);
    const Image result = gaussian_on_device(image, {34.0f, 0.0f, 0.0f, 0.0f});
    float factor = 0.0f;
    const std::vector<float> taps = gaussian_taps(34.0f, 0.001f, factor);
    ASSERT_EQ(factor, 0.5f);
    std::vector<float> plane(static_cast<std::size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            plane[y * pw + x] = image.sampled(pw, ph, x, y)[0];
        }
    }
    plane = convolve(plane, pw, ph, taps);
    float worst = 0.0f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float expected = plane_bicubic(plane, pw, ph, static_cast<float>(x * pw) / w,
                                                 static_cast<float>(y * ph) / h);
            worst = std::max(worst, std::fabs(result.at(x, y, 0) - expected));
        }
    }
    EXPECT_LT(worst, 1e-5f);

    // A flat image stays flat to the borders.
    const Image flat(w, h, {0.8f, -0.3f, 1.6f, 1.0f});
    EXPECT_LT(max_difference(gaussian_on_device(flat, {34.0f, 40.0f, 80.0f, 50.0f}), flat), 1e-5f);
}

TEST(GaussianBlur, ZeroRadiusChannelsAreCopiesOfTheSource) {
    const Image image = Image::ramp(12, 10);
    EXPECT_EQ(max_difference(gaussian_on_device(image, {0, 0, 0, 0}), image), 0.0f);

    // The single-radius form leaves alpha unblurred: the source's alpha, not the destination's.
    const auto destination = upload(Image(12, 10, {9, 9, 9, 9}));
    GaussianBlur blur(queue(), upload(image), destination, 2.0f, {}, MVNT_ADDRESS_CLAMP, 0.001f,
                      true, "");
    blur.process();
    const Image result = download(destination);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(result.at(x, y, 3), image.at(x, y, 3));
        }
    }
}

TEST(GaussianBlur, FiltersInPlaceAndFollowsSetRadius) {
    const Image image = Image::noise(16, 16, 2);
    const Image expected = gaussian_on_device(image, {2, 2, 2, 0});
    const auto texture = upload(image);
    GaussianBlur blur(queue(), texture, texture, 5.0f, {}, MVNT_ADDRESS_CLAMP, 0.001f, true, "");
    blur.set_radius({2, 2, 2, 0});
    blur.process();
    EXPECT_LT(max_difference(download(texture), expected), 1e-6f);

    GaussianBlur no_destination(queue(), texture, nullptr, 2.0f, {}, MVNT_ADDRESS_CLAMP, 0.001f,
                                true, "");
    EXPECT_THROW(no_destination.process(), std::runtime_error);
}

TEST(OpticalResolution, TapRules) {
    struct Case {
        float value;
        std::size_t taps;
    };
    for (const Case& c : {Case{0.0f, 1}, Case{1.0f, 15}, Case{4.0f, 15}, Case{10.0f, 27}}) {
        SCOPED_TRACE(c.value);
        const std::vector<float> taps = OpticalResolution::taps(c.value);
        EXPECT_EQ(taps.size(), c.taps);
        EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0f), 1.0f, 1e-6f);
    }
    // Width 1: only e = -1, 0, 1 are inside the spline, at 0.125, 4/3 and 0.125.
    const std::vector<float> taps = OpticalResolution::taps(1.0f);
    const float sum = 0.125f + 1.3333334f + 0.125f;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const float expected = i == 6 || i == 8 ? 0.125f / sum : i == 7 ? 1.3333334f / sum : 0.0f;
        EXPECT_NEAR(taps[i], expected, 1e-7f) << i;
    }
    std::vector<float> weights;
    EXPECT_EQ(OpticalResolution::weights(2, weights, std::any(DeresolutionOptions{{0, 0, 3, 0}})),
              1.0f);
    EXPECT_EQ(weights, OpticalResolution::taps(3.0f));
}

TEST(OpticalResolution, MatchesTheScalarConvolution) {
    const Image image = Image::noise(19, 13, 8);
    const auto destination = upload(Image(19, 13));
    OpticalResolution soften(queue(), upload(image), destination,
                             DeresolutionOptions{{0.0f, 1.0f, 2.5f, 4.0f}}, {}, MVNT_ADDRESS_CLAMP,
                             true, "");
    soften.process();
    const Image result = download(destination);
    const std::array<float, 4> widths{0.0f, 1.0f, 2.5f, 4.0f};
    for (int c = 0; c < 4; ++c) {
        std::vector<float> plane(19 * 13);
        for (int i = 0; i < 19 * 13; ++i) {
            plane[i] = image.rgba[i * 4 + c];
        }
        const auto expected = convolve(plane, 19, 13, OpticalResolution::taps(widths[c]));
        for (int i = 0; i < 19 * 13; ++i) {
            ASSERT_NEAR(result.rgba[i * 4 + c], expected[i], 2e-6f) << "channel " << c;
        }
    }
}

// Red, green and blue sharing one width take the texel path (no planes): every edge mode, in
// place too, on a frame whose width is not a whole number of runs; alpha stays the source's.
TEST(OpticalResolution, SharedWidthMatchesTheScalarConvolution) {
    struct Case {
        MVNT_EdgeMode mode;
        bool in_place;
    };
    const Case cases[] = {{MVNT_ADDRESS_CLAMP, false},
                          {MVNT_ADDRESS_BORDER, false},
                          {MVNT_ADDRESS_WRAP, false},
                          {MVNT_ADDRESS_CLAMP, true}};
    const int w = 45;
    const int h = 23;
    const Image image = Image::noise(w, h, 5);
    const float width = 2.6f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " in place " << c.in_place);
        const auto source = upload(image);
        const auto destination = c.in_place ? source : upload(Image(w, h, {9, 9, 9, 9}));
        OpticalResolution(queue(), source, destination,
                          DeresolutionOptions{{width, width, width, 0}}, {}, c.mode, true, "")
            .process();
        const Image result = download(destination);
        for (int ch = 0; ch < 4; ++ch) {
            std::vector<float> plane(w * h);
            for (int i = 0; i < w * h; ++i) {
                plane[i] = image.rgba[i * 4 + ch];
            }
            const auto expected =
                ch == 3 ? plane : convolve(plane, w, h, OpticalResolution::taps(width), c.mode);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_NEAR(result.rgba[i * 4 + ch], expected[i], 2e-6f)
                    << "channel " << ch << " texel " << i;
            }
        }
    }
}

TEST(FastBlur, TapFolding) {
    struct Case {
        float radius;
        int mode;
        std::size_t samples;
        float scale;
    };
    const Case cases[] = {
        {0.0f, 0, 1, 1.0f},   {1.0f, 0, 1, 1.0f},   {10.0f, 0, 8, 1.0f}, {24.0f, 0, 17, 1.0f},
        {48.0f, 0, 17, 2.0f}, {100.0f, 0, 9, 8.0f}, {2.0f, 1, 5, 1.0f},  {12.0f, 1, 16, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + " mode " + std::to_string(c.mode));
        const FastBlur::Taps taps = FastBlur::fold(c.radius, c.mode);
        EXPECT_EQ(taps.weights.size(), c.samples);
        EXPECT_EQ(taps.offsets.size(), c.samples);
        EXPECT_EQ(taps.scale, c.scale);
        // Each sample is read on both sides: the weights sum to a half.
        EXPECT_NEAR(std::accumulate(taps.weights.begin(), taps.weights.end(), 0.0f), 0.5f, 1e-6f);
        for (std::size_t i = 0; i < taps.offsets.size(); ++i) {
            EXPECT_GE(taps.offsets[i], 2.0f * i);
            EXPECT_LE(taps.offsets[i], 2.0f * i + 1.0f);
        }
    }
    // The working scale restarts from 1 on every call.
    const auto source = upload(Image(8, 8));
    FastBlur blur(queue(), source, source, 48.0f, true, "");
    blur.set_radius(48.0f);
    EXPECT_EQ(blur.get_options().scale, 2.0f);
    EXPECT_EQ(blur.get_options().samples, 17);
    std::vector<float> uploaded(17);
    ASSERT_EQ(
        blur.get_options().weights->get_contents(uploaded.data(), 17 * sizeof(float)).code.value(),
        0);
    EXPECT_EQ(uploaded, FastBlur::fold(48.0f, 0).weights);
}

// The folding built from its rule: s = r / sqrt(2) halved to at most 17, the full kernel of odd
// length (Gaussian of sigma 2s / 3 over 4 ceil(s) - 1 taps in mode 0; in mode 1 the deresolution
// taps of that width above 8, else a Gaussian of sigma 2s over 4 ceil(3s) - 1 taps), its half
// with the centre halved, and pairs of taps merged into one weighted read.
TEST(FastBlur, FoldedTapsFollowTheirRule) {
    const auto gaussian = [](int size, double sigma) {
        std::vector<double> taps(static_cast<std::size_t>(size));
        double sum = 0.0;
        for (int k = 0; k < size; ++k) {
            const double x = (k - size / 2) / sigma;
            taps[k] = std::exp(-x * x / 2.0);
            sum += taps[k];
        }
        for (double& t : taps) {
            t /= sum;
        }
        return taps;
    };
    struct Case {
        float radius;
        int mode;
    };
    for (const Case& c : {Case{1.0f, 0}, Case{5.0f, 0}, Case{30.0f, 0}, Case{48.0f, 0},
                          Case{2.0f, 1}, Case{12.0f, 1}}) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + " mode " + std::to_string(c.mode));
        double s = c.radius / std::sqrt(2.0);
        while (s > 17.0) {
            s /= 2.0;
        }
        const int n = static_cast<int>(std::ceil(s)) * 4 - 1;
        std::vector<double> kernel;
        if (c.mode == 0) {
            kernel = gaussian(n, 2.0 * s / 3.0);
        } else if (n > 8) {
            const std::vector<float> taps = OpticalResolution::taps(static_cast<float>(n));
            kernel.assign(taps.begin(), taps.end());
        } else {
            kernel = gaussian(static_cast<int>(std::ceil(3.0 * s)) * 4 - 1, 2.0 * s);
        }
        const int half = static_cast<int>(kernel.size()) / 2;
        std::vector<double> h(static_cast<std::size_t>(half) + 1);
        for (int j = 0; j <= half; ++j) {
            h[j] = kernel[half - j];
        }
        h[0] /= 2.0;
        const FastBlur::Taps folded = FastBlur::fold(c.radius, c.mode);
        ASSERT_EQ(folded.weights.size(), static_cast<std::size_t>((half + 1) / 2));
        for (std::size_t i = 0; i < folded.weights.size(); ++i) {
            const double weight = h[2 * i] + h[2 * i + 1];
            EXPECT_NEAR(folded.weights[i], weight, 1e-6) << "sample " << i;
            EXPECT_NEAR(folded.offsets[i], 2.0 * i + h[2 * i + 1] / weight, 1e-4) << "sample " << i;
        }
    }
}

// The two line passes at full size, the horizontal result held as half floats.
Image fast_blur_reference(const Image& image, float radius) {
    const FastBlur::Taps taps = FastBlur::fold(radius, 0);
    auto pass = [&](const Image& in, int dx, int dy, bool half) {
        Image out(in.width, in.height);
        for (int y = 0; y < in.height; ++y) {
            for (int x = 0; x < in.width; ++x) {
                Rgba sum{};
                for (std::size_t i = 0; i < taps.weights.size(); ++i) {
                    const float ox = dx * taps.offsets[i], oy = dy * taps.offsets[i];
                    auto inside = [&](float p, float c, int n) {
                        return p < 0 || p > n - 1 ? c : p;
                    };
                    const Rgba a =
                        in.bilinear(inside(x + ox, x, in.width), inside(y + oy, y, in.height));
                    const Rgba b =
                        in.bilinear(inside(x - ox, x, in.width), inside(y - oy, y, in.height));
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += taps.weights[i] * (a[c] + b[c]);
                    }
                }
                for (int c = 0; c < 4; ++c) {
                    out.at(x, y, c) = half ? to_half(sum[c]) : sum[c];
                }
            }
        }
        return out;
    };
    return pass(pass(image, 1, 0, true), 0, 1, false);
}

// The blur of `source` into a new rgba32float texture (into `source` itself when `in_place`).
Image fast_blur_on_device(const std::shared_ptr<TextureHolder>& source, float radius, int mode,
                          bool texelwise = false, bool in_place = false) {
    const auto destination =
        in_place ? source
                 : upload(Image(static_cast<int>(source->get_width()),
                                static_cast<int>(source->get_height()), {9, 9, 9, 9}));
    FastBlur blur(queue(), source, destination, radius, mode, true, "");
    if (texelwise) {
        blur.use_texelwise();
    }
    blur.process();
    return download(destination);
}

Image fast_blur_on_device(const Image& image, float radius, int mode) {
    return fast_blur_on_device(upload(image), radius, mode);
}

// The per-texel form, which the fast form is tested against, does what the scalar passes do.
TEST(FastBlur, TexelwiseFormMatchesTheScalarLinePasses) {
    for (const Image& image : {Image::noise(20, 14, 4), Image::noise(61, 45, 7)}) {
        for (const float radius : {1.0f, 5.0f}) {
            SCOPED_TRACE(std::to_string(image.width) + " wide, radius " + std::to_string(radius));
            EXPECT_LT(max_difference(fast_blur_on_device(upload(image), radius, 0, true),
                                     fast_blur_reference(image, radius)),
                      1e-5f);
        }
    }
}

// The discrete filter is what the bilinear reads of every sample add up to: on texels in a row
// the fast form's weights of whole texels give what the reads give.
TEST(FastBlur, LineTapsAreTheSamplesReadsAsWholeTexels) {
    const Image row = Image::noise(160, 1, 9);
    for (const float radius : {1.0f, 7.0f, 24.0f, 40.0f}) {
        for (const int mode : {0, 1}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + " mode " + std::to_string(mode));
            const FastBlur::Taps taps = FastBlur::fold(radius, mode);
            ASSERT_FALSE(taps.line.empty());
            EXPECT_NEAR(std::accumulate(taps.line.begin(), taps.line.end(), 0.0), 1.0, 1e-6);
            const int x = 80;
            double reads = 0.0;
            for (std::size_t i = 0; i < taps.weights.size(); ++i) {
                reads += taps.weights[i] * (row.bilinear(x + taps.offsets[i], 0.0f)[0] +
                                            row.bilinear(x - taps.offsets[i], 0.0f)[0]);
            }
            double line = 0.0;
            for (std::size_t k = 0; k < taps.line.size(); ++k) {
                // At y 0 the row blend reads row 0 twice.
                line += taps.line[k] * row.read(x + taps.first + static_cast<int>(k), 0)[0];
            }
            EXPECT_NEAR(line, reads, 1e-5);
        }
    }
}

// Every texel of the fast form against the per-texel form: frames whose sizes are no multiple of
// a run, with texels near every edge and away from them in both passes, both source formats,
// radii from one tap to the widest filter, beyond it at a half and an eighth of the size, in both
// tap modes, and in place.
TEST(FastBlur, FastFormMatchesTheTexelwiseForm) {
    struct Case {
        float radius;
        int mode;
        int width;
        int height;
    };
    const Case cases[] = {
        {1.0f, 0, 45, 23},    {5.0f, 1, 101, 61},   {12.0f, 0, 157, 83},
        {12.0f, 1, 157, 83},  {24.0f, 0, 157, 131}, {24.0f, 1, 157, 131},
        {40.0f, 0, 203, 131}, {40.0f, 1, 203, 131}, {100.0f, 0, 203, 131},
    };
    // The forms add the same reads in another order, so the horizontal pass's half floats can
    // round a step apart (2^-10 between 1 and 2, where the noise ends); an in-place result is
    // rounded to half floats once more. A read misplaced by a texel is off by hundredths.
    constexpr float kHalfStep = 1.0f / 1024.0f;
    for (const Case& c : cases) {
        for (const bool half : {false, true}) {
            for (const bool in_place : {false, true}) {
                if (in_place && !half) {
                    continue;
                }
                SCOPED_TRACE("radius " + std::to_string(c.radius) + " mode " +
                             std::to_string(c.mode) + (half ? ", rgba16float" : ", rgba32float") +
                             (in_place ? " in place" : ""));
                Image image = Image::noise(c.width, c.height, 11);
                const auto texture = [&] { return half ? upload_half(image) : upload(image); };
                const Image fast =
                    fast_blur_on_device(texture(), c.radius, c.mode, false, in_place);
                const Image reference =
                    fast_blur_on_device(texture(), c.radius, c.mode, true, in_place);
                EXPECT_LT(max_difference(fast, reference), (in_place ? 2.0f : 1.0f) * kHalfStep);
            }
        }
    }
}

TEST(FastBlur, ZeroRadiusCopiesAndLargeRadiiKeepAFlatImageFlat) {
    const Image image = Image::ramp(16, 12);
    EXPECT_EQ(max_difference(fast_blur_on_device(image, 0.0f, 0), image), 0.0f);
    const auto texture = upload(image);
    FastBlur(queue(), texture, texture, 0.0f, true, "").process();
    EXPECT_EQ(max_difference(download(texture), image), 0.0f);

    // Radius 48 and 100 run at half and an eighth of the size and come back bilinearly.
    const Image flat(40, 30, {0.6f, -0.2f, 1.4f, 1.0f});
    for (const float radius : {48.0f, 100.0f}) {
        for (const int mode : {0, 1}) {
            EXPECT_LT(max_difference(fast_blur_on_device(flat, radius, mode), flat), 2e-3f)
                << radius << " mode " << mode;
        }
    }
}

TEST(Blurs, TheVarianceOfNoiseFallsAsTheRadiusGrows) {
    const Image noise = Image::noise(64, 64, 21);
    struct Family {
        const char* name;
        std::function<Image(float)> run;
        std::vector<float> radii;
    };
    const Family families[] = {
        {"GaussianBlur",
         [&](float r) {
             return gaussian_on_device(noise, {r, r, r, r});
         },
         {0.0f, 1.0f, 3.0f, 8.0f, 20.0f}},
        {"OpticalResolution",
         [&](float r) {
             const auto destination = upload(Image(64, 64));
             OpticalResolution(queue(), upload(noise), destination,
                               DeresolutionOptions{{r, r, r, r}}, {}, MVNT_ADDRESS_CLAMP, true, "")
                 .process();
             return download(destination);
         },
         {0.0f, 1.0f, 2.0f, 4.0f, 8.0f}},
        {"FastBlur mode 0",
         [&](float r) { return fast_blur_on_device(noise, r, 0); },
         {0.0f, 1.0f, 4.0f, 12.0f, 30.0f}},
        {"FastBlur mode 1",
         [&](float r) { return fast_blur_on_device(noise, r, 1); },
         {0.0f, 1.0f, 4.0f, 12.0f}},
    };
    for (const Family& family : families) {
        double previous = variance(noise, 0) * 1.0001;
        for (const float r : family.radii) {
            const double v = variance(family.run(r), 0);
            EXPECT_LT(v, previous) << family.name << " radius " << r;
            previous = v;
        }
    }
}

} // namespace
} // namespace morvanta::test
