// Dilation, erosion, the chroma average and the edge detector on the real device against scalar
// references; the passes run through rgba16float temporaries.
#include "gpu/framework/dilate_kernel.h"
#include "gpu/framework/edges_detector.h"
#include "gpu/framework/erode_kernel.h"
#include "gpu/framework/saturation_average.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace morvanta::test {
namespace {

// One pass along x (held as half floats) and one along y, `passes` times.
Image morph_reference(const Image& image, int size, int passes, bool dilate) {
    // With zero passes the loop never runs and the input comes back unchanged.
    Image current = image;
    for (int p = 0; p < passes; ++p) {
        // The x pass finishes before the y pass reads it, so together they cover a square window:
        // size 1 takes three taps and then three, the extreme of 3x3 texels.
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
            Image next(current.width, current.height);
            for (int y = 0; y < current.height; ++y) {
                for (int x = 0; x < current.width; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        // The start value takes part in the result, so it is also a bound:
                        // dilating -0.5 gives max(0, -0.5) = 0, and eroding 1.5 gives min(1, 1.5)
                        // = 1.
                        float r = dilate ? 0.0f : 1.0f;
                        for (int j = -size; j <= size; ++j) {
                            const float v = current.read(x + j * dx, y + j * dy)[c];
                            r = dilate ? std::max(r, v) : std::min(r, v);
                        }
                        // Only the x result is rounded, matching the half-float temporary it rests
                        // in on the device. Without this rounding the comparison with zero
                        // tolerance could not hold.
                        next.at(x, y, c) = dx == 1 ? to_half(r) : r;
                    }
                }
            }
            // The output replaces the input only once every texel is done; writing in place would
            // let later windows read values already filtered.
            current = next;
        }
    }
    return current;
}

// Works for any operator whose constructor takes the queue, both textures, a size and a pass
// count; SaturationAverage goes through it as well as the two morphology kernels.
template <typename Operator>
Image run(const Image& image, std::size_t size, std::size_t passes) {
    // The destination starts at 9 in every channel, far from the results these tests expect, so a
    // texel the operator fails to write shows up as a large difference.
    const auto destination = upload(Image(image.width, image.height, {9, 9, 9, 9}));
    Operator(queue(), upload(image), destination, size, passes, true, "").process();
    return download(destination);
}

TEST(Morphology, DilateAndErodeMatchTheReference) {
    const Image image = Image::noise(13, 11, 6);
    struct Case {
        std::size_t size, passes;
    };
    // Reaches from 4 on share the middle of a run's windows; 5 spans more than the image.
    for (const Case c :
         {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{1, 3}, Case{4, 1}, Case{5, 2}, Case{7, 1}}) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " passes " + std::to_string(c.passes));
        // Exact equality is fair here: a minimum or maximum picks one of its inputs and does no
        // arithmetic, so the half rounding of the x pass is the only change of value.
        EXPECT_EQ(max_difference(run<DilateKernel>(image, c.size, c.passes),
                                 morph_reference(image, c.size, c.passes, true)),
                  0.0f);
        EXPECT_EQ(max_difference(run<ErodeKernel>(image, c.size, c.passes),
                                 morph_reference(image, c.size, c.passes, false)),
                  0.0f);
    }
}

TEST(Morphology, DilationNeverFallsBelowZeroNorErosionRisesAboveOne) {
    const Image negative(6, 5, {-0.5f, -2.0f, -0.1f, -1.0f});
    const Image bright(6, 5, {1.5f, 3.0f, 1.1f, 2.0f});
    // Size 0 has a window of one texel, yet the bound still applies, so such a pass is not a plain
    // copy for values outside 0 to 1.
    for (const std::size_t size : {0u, 2u}) {
        EXPECT_EQ(max_difference(run<DilateKernel>(negative, size, 1), Image(6, 5)), 0.0f);
        EXPECT_EQ(max_difference(run<ErodeKernel>(bright, size, 1), Image(6, 5, {1, 1, 1, 1})),
                  0.0f);
    }
}

TEST(Morphology, NoPassCopiesTheSourceAndMissingTexturesFail) {
    const Image image = Image::ramp(7, 5);
    EXPECT_EQ(max_difference(run<DilateKernel>(image, 2, 0), image), 0.0f);
    // Construction with a null destination has to succeed, since it stands outside the
    // expectation; the error belongs to process().
    DilateKernel no_destination(queue(), upload(image), nullptr, 1, 1, true, "");
    EXPECT_THROW(no_destination.process(), std::runtime_error);
}

// The Lab conversions of the chroma average, on sRGB-encoded values.
std::array<float, 3> rgb2lab(Rgba c) {
    // The straight segment takes the dark end and also keeps negative values away from pow. An
    // encoded 0.5 becomes about 0.214.
    auto lin = [](float v) {
        return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
    };
    const float r = lin(c[0]), g = lin(c[1]), b = lin(c[2]);
    // XYZ is on a 0 to 100 scale here: white gives Y = 21.26 + 71.52 + 7.22 = 100. X and Z come to
    // 95.05 and 108.9, a hair off the white point divided out below, so even a grey keeps a tiny a
    // and b.
    const float X = 41.24f * r + 35.76f * g + 18.05f * b, Y = 21.26f * r + 71.52f * g + 7.22f * b,
                Z = 1.93f * r + 11.92f * g + 95.05f * b;
    // The linear branch meets the cube root near 0.008856 and gives 16/116 at zero, which makes
    // the lightness of black 116 * 16/116 - 16 = 0.
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float fx = f(X / 95.047f), fy = f(Y / 100.0f), fz = f(Z / 108.883f);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::array<float, 3> lab2rgb(std::array<float, 3> lab) {
    const float fy = (lab[0] + 16.0f) / 116.0f, fx = lab[1] / 500.0f + fy,
                fz = fy - lab[2] / 200.0f;
    // The threshold is tested on the cube because f * f * f is the ratio that the forward function
    // compared, so both directions change branch at the same place.
    auto inv = [](float f) {
        return f * f * f > 0.008856f ? f * f * f : (f - 16.0f / 116.0f) / 7.787f;
    };
    // Dividing by 100 brings XYZ to a 0 to 1 scale, which the matrix below expects, unlike the 0
    // to 100 scale in rgb2lab.
    const float X = inv(fx) * 95.047f / 100.0f, Y = inv(fy), Z = inv(fz) * 108.883f / 100.0f;
    const float r = 3.2406f * X - 1.5372f * Y - 0.4986f * Z,
                g = -0.9689f * X + 1.8758f * Y + 0.0415f * Z,
                b = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
    // Averaged chroma joined to another texel's lightness can leave the RGB range. A negative
    // component takes the linear branch, never pow, and is then clamped to 0.
    auto enc = [](float v) {
        return std::clamp(v > 0.0031308f ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v,
                          0.0f, 1.0f);
    };
    return {enc(r), enc(g), enc(b)};
}

Image saturation_reference(const Image& image, int size) {
    Image current = image;
    // The y pass converts the RGB written by the x pass back to Lab, so the clamping and half
    // rounding of the first pass feed into the second.
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
        Image next(current.width, current.height);
        for (int y = 0; y < current.height; ++y) {
            for (int x = 0; x < current.width; ++x) {
                float a = 0.0f, b = 0.0f;
                for (int j = -size; j <= size; ++j) {
                    // Each tap is converted before summing, so the mean is taken in Lab and not in
                    // RGB.
                    const auto lab = rgb2lab(current.read(x + j * dx, y + j * dy));
                    a += lab[1];
                    b += lab[2];
                }
                const Rgba centre = current.read(x, y);
                const auto lab = rgb2lab(centre);
                // Lightness comes from the centre alone. Every tap counts, even past the border,
                // so the divisor is fixed: 5 for size 2, 27 for size 13.
                const auto rgb = lab2rgb({lab[0], a / (2 * size + 1), b / (2 * size + 1)});
                for (int c = 0; c < 3; ++c) {
                    next.at(x, y, c) = dx == 1 ? to_half(rgb[c]) : rgb[c];
                }
                next.at(x, y, 3) = dx == 1 ? to_half(centre[3]) : centre[3];
            }
        }
        current = next;
    }
    return current;
}

TEST(SaturationAverage, AveragesTheChromaAndKeepsLightnessAndAlpha) {
    Image image(12, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            image.at(x, y, 0) = (x % 3 == 0) ? 0.9f : 0.2f + 0.02f * y;
            image.at(x, y, 1) = 0.3f + 0.05f * x;
            image.at(x, y, 2) = (y % 2 == 0) ? 0.7f : 0.1f;
            image.at(x, y, 3) = 0.25f + 0.05f * x;
        }
    }
    // A reach of 13 is beyond what a run converts at once.
    for (const int size : {2, 13}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // The tolerance leaves room for pow and cube root, which need not round alike on host and
        // device.
        EXPECT_LT(max_difference(run<SaturationAverage>(image, size, 1),
                                 saturation_reference(image, size)),
                  3e-3f);
    }
    // A grey has no chroma to spread: it stays itself.
    const Image grey(5, 5, {0.4f, 0.4f, 0.4f, 0.5f});
    EXPECT_LT(max_difference(run<SaturationAverage>(grey, 3, 1), grey), 2e-3f);
}

Image edges(const Image& image, const EdgesDetector::Options& options, bool texelwise = false) {
    const auto destination = upload(Image(image.width, image.height, {9, 9, 9, 9}));
    EdgesDetector detector(queue(), options, upload(image), destination, true, "");
    if (texelwise) {
        // The form has to be chosen before process(), which does the work.
        detector.use_texelwise();
    }
    detector.process();
    return download(destination);
}

// The derivative takes sixteen texels per work-item, in vector lanes inside the picture and texel
// by texel near its edges; texel by texel is what it must give, within rounding. A width that is
// no multiple of sixteen with runs of both kinds, samples folded back at every edge, and a
// sampling distance between texels.
TEST(EdgesDetector, TheRunFormGivesTheTexelwiseEdges) {
    // 93 is five runs of sixteen and 13 texels over.
    Image picture(93, 19);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const float v = 0.5f + 0.45f * std::sin(0.9f * x + 0.4f * y) * std::cos(0.3f * y);
            picture.at(x, y, 0) = v;
            picture.at(x, y, 1) = 0.8f * v + 0.1f;
            picture.at(x, y, 2) = (x + y) % 7 == 0 ? 1.0f : 0.2f;
            picture.at(x, y, 3) = 1.0f;
        }
    }
    for (const EdgesDetector::Options options : {EdgesDetector::Options{1.0f, 0.0f, 1.0f, 2.0f},
                                                 EdgesDetector::Options{0.8f, 2.0f, 2.5f, 4.0f},
                                                 EdgesDetector::Options{0.5f, 5.0f, 4.0f, 2.0f}}) {
        SCOPED_TRACE(options.radius);
        const Image run = edges(picture, options);
        // Within a step of the half-float working texture (2^-11 below 1), which a difference in
        // the last bit of a sum can cross.
        EXPECT_LT(max_difference(run, edges(picture, options, true)), 1e-3f);
        // Two blank results would agree with each other, so this makes sure that edges were found
        // at all.
        EXPECT_GT(max_difference(run, Image(picture.width, picture.height)), 0.1f);
    }
}

TEST(EdgesDetector, AFlatImageHasNoEdges) {
    // The second colour lies partly outside 0 to 1 and has an alpha of 0.3; neither may leak into
    // the output, whose four channels must all be exactly zero.
    for (const Rgba value : {Rgba{0.5f, 0.5f, 0.5f, 1.0f}, Rgba{1.4f, -0.2f, 0.9f, 0.3f}}) {
        EXPECT_EQ(
            max_difference(edges(Image(24, 20, value), {1.0f, 2.0f, 3.0f, 4.0f}), Image(24, 20)),
            0.0f);
    }
}

TEST(EdgesDetector, AVerticalStepIsAHorizontalDerivative) {
    Image step(32, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The jump lies between columns 15 and 16. Columns 2 and 29, checked below, are each
            // 13.5 texels from it, where the response must have died away.
            const float v = x < 16 ? 0.1f : 0.9f;
            step.at(x, y, 0) = step.at(x, y, 1) = step.at(x, y, 2) = v;
            step.at(x, y, 3) = 1.0f;
        }
    }
    const Image result = edges(step, {1.0f, 0.0f, 3.0f, 4.0f});
    for (int y = 4; y < 20; ++y) {
        EXPECT_GT(result.at(16, y, 0), 0.5f) << y;
        EXPECT_LT(result.at(2, y, 0), 1e-3f) << y;
        EXPECT_LT(result.at(29, y, 0), 1e-3f) << y;
        for (int x = 0; x < 32; ++x) {
            // No vertical change, so no vertical derivative and no product.
            EXPECT_LT(result.at(x, y, 1), 1e-3f);
            EXPECT_LT(result.at(x, y, 3), 1e-3f);
        }
    }
    // Construction and process() are both inside the expectation here, so an error from either one
    // satisfies it.
    EXPECT_THROW(EdgesDetector(queue(), {}, upload(step), nullptr, true, "").process(),
                 std::runtime_error);
}

// A one-row image is a 2D image like any other: its step is found, not zeroed.
TEST(EdgesDetector, AOneRowImageKeepsItsStep) {
    Image step(32, 1);
    for (int x = 0; x < 32; ++x) {
        const float v = x < 16 ? 0.1f : 0.9f;
        step.at(x, 0, 0) = step.at(x, 0, 1) = step.at(x, 0, 2) = v;
        step.at(x, 0, 3) = 1.0f;
    }
    // These are the options of the 32x24 step above, so the same thresholds apply to the single
    // row.
    const Image result = edges(step, {1.0f, 0.0f, 3.0f, 4.0f});
    EXPECT_GT(result.at(16, 0, 0), 0.5f);
    EXPECT_LT(result.at(2, 0, 0), 1e-3f);
    EXPECT_LT(result.at(29, 0, 0), 1e-3f);
}

} // namespace
} // namespace morvanta::test
