// The frame geometry kernels on the real device: the transform (identity copy, scale, shift,
// quarter turn, in place), the overscan overlay (centring, vertical repetition, flips, opacity)
// and the viewport overlay (placement over opaque red).
#include "gpu/kernels/overscan_overlay_kernel.h"
#include "gpu/kernels/transform_kernel.h"
#include "gpu/kernels/viewport_overlay_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>

namespace morvanta::test {
namespace {

using Texture = std::shared_ptr<TextureHolder>;

// Runs the kernel once into a separate destination of the source's size and reads the result back.
// The in-place test uses it as its reference.
Image transformed(const Image& image, const TransformKernel::Options& options) {
    const Texture destination = upload(Image(image.width, image.height));
    TransformKernel(queue(), options, upload(image), destination, true, "").process();
    return download(destination);
}

// Values in [0, 1], where compositing does not clamp; alpha in [0, 1] too.
Image unit_noise(int width, int height, unsigned seed) {
    // The seed fixes the picture, so a failure repeats exactly. Tests give source and overlay
    // different seeds, as equal pictures would hide a mix-up of the two.
    Image image(width, height);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (float& v : image.rgba) {
        v = value(generator);
    }
    return image;
}

// What the transform leaves where the picture does not reach. The viewport overlay uses red for
// that instead.
constexpr Rgba kBlack = {0, 0, 0, 1};
constexpr Rgba kRed = {1, 0, 0, 1};

Rgba pixel(const Image& image, int x, int y) {
    return image.read(x, y);
}

// base.rgb (1 - a) + overlay.rgb a, opaque: the composite at opacity 1.
Rgba over(const Rgba& base, const Rgba& overlay) {
    // A base of 0.2 under an overlay of 0.8 with alpha 0.25 gives 0.15 + 0.2 = 0.35. The base's
    // own alpha plays no part.
    const float a = overlay[3];
    return {base[0] * (1 - a) + overlay[0] * a, base[1] * (1 - a) + overlay[1] * a,
            base[2] * (1 - a) + overlay[2] * a, 1.0f};
}

void expect_near(const Rgba& actual, const Rgba& expected, float tolerance, const char* what, int x,
                 int y) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance)
            << what << " at " << x << ", " << y << " channel " << c;
    }
}

// These cases put each output texel exactly on a source texel, so no filtering is involved and the
// results are compared for equality, without a tolerance.
TEST(TransformKernel, IdentityShiftAndQuarterTurnMoveWholeTexels) {
    const Image square = Image::noise(12, 12, 3);
    const Image wide = Image::noise(17, 11, 5);
    // A shift of a quarter of 16 texels moves whole texels.
    const Image wide16 = Image::noise(16, 10, 7);
    // Starts black because the loop fills only columns 0 to 11, from source columns 4 to 15.
    // Columns 12 to 15 have no source and must stay opaque black.
    Image shifted16(16, 10, kBlack);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            for (int c = 0; c < 4; ++c) {
                shifted16.at(x, y, c) = wide16.at(x + 4, y, c);
            }
        }
    }
    // The expected turn comes from a separate rotation routine, not from the kernel under test.
    // The picture is square because transformed() keeps the source's size, which a turned oblong
    // would not fit.
    const Image turned = download(TextureHolder::Rotate90(upload(square), Rotate90Clockwise));
    // The cases hold references, so the images above must outlive the loop.
    const struct {
        const char* name;
        const Image& source;
        TransformKernel::Options options;
        const Image& expected;
    } cases[] = {
        {"identity", wide, {}, wide},
        {"identity, square", square, {}, square},
        // The picture centre moves to 0.5 - x: four texels to the left, black behind.
        {"shift by a quarter", wide16, {0.25f, 0, 0, 1, 1}, shifted16},
        {"a quarter turn", square, {0, 0, std::numbers::pi_v<float> / 2, 1, 1}, turned},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transformed(c.source, c.options).rgba, c.expected.rgba) << c.name;
    }
}

TEST(TransformKernel, HalfScaleShowsTheMiddleHalfOverOpaqueBlack) {
    const Image source = Image::ramp(16, 12);
    const Image result = transformed(source, {0, 0, 0, 0.5f, 0.5f});
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Half of 16 x 12 is 8 x 6, centred: columns 4 to 11 and rows 3 to 8.
            const bool inside = x >= 4 && x < 12 && y >= 3 && y < 9;
            if (!inside) {
                EXPECT_EQ(pixel(result, x, y), kBlack) << x << ", " << y;
                continue;
            }
            // Each texel of the middle half covers a 2 x 2 block of the source: its mean.
            const int sx = 2 * (x - 4), sy = 2 * (y - 3);
            Rgba mean{};
            for (int c = 0; c < 4; ++c) {
                // Texel (4, 3) averages source columns 0 and 1 of rows 0 and 1. Texel (11, 8)
                // averages columns 14 and 15 of rows 10 and 11, the last block, so no read leaves
                // the source.
                mean[c] = (source.at(sx, sy, c) + source.at(sx + 1, sy, c) +
                           source.at(sx, sy + 1, c) + source.at(sx + 1, sy + 1, c)) /
                          4;
            }
            expect_near(pixel(result, x, y), mean, 1e-5f, "middle", x, y);
        }
    }
}

TEST(TransformKernel, RunsInPlaceAndDoesNothingWithoutADestination) {
    const Image source = Image::ramp(16, 12);
    const Texture texture = upload(source);
    // Source and destination are one texture. Writing straight into it would overwrite texels that
    // later ones still have to read, so the result must equal the run with two textures.
    TransformKernel(queue(), {0, 0, 0, 0.5f, 0.5f}, texture, texture, true, "").process();
    EXPECT_EQ(download(texture).rgba, transformed(source, {0, 0, 0, 0.5f, 0.5f}).rgba);

    // A missing destination makes the run a no-op, not an error.
    TransformKernel without(queue(), {}, texture, nullptr, true, "");
    EXPECT_NO_THROW(without.process());
}

TEST(TransformKernel, ANonPositiveScaleLeavesOpaqueBlackInsteadOfDividingByZero) {
    const Image result = transformed(Image::ramp(8, 8), {0, 0, 0, 0, 1});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Rgba p = pixel(result, x, y);
            for (float v : p) {
                // Dividing by the zero scale would give infinities or NaN, and NaN could slip
                // through later arithmetic unnoticed, so each channel is checked.
                EXPECT_TRUE(std::isfinite(v)) << x << ", " << y;
            }
        }
    }
    // Everything but the column the picture shrank into is uncovered.
    EXPECT_EQ(pixel(result, 0, 4), kBlack);
    // The picture collapses onto the middle of the row, between columns 3 and 4, so both outer
    // columns are clear of it.
    EXPECT_EQ(pixel(result, 7, 4), kBlack);
}

// Composites into a separate destination of the source's size. Default options mean full opacity
// and no flips, as the frame-size test relies on.
Image overscan_overlay(const Image& source, const Image& overlay,
                       OverscanOverlayKernel::Options options) {
    const Texture destination = upload(Image(source.width, source.height));
    OverscanOverlayKernel(queue(), upload(source), destination, upload(overlay), options, true, "")
        .process();
    return download(destination);
}

TEST(OverscanOverlayKernel, AnOverlayOfTheFrameSizeIsAStraightComposite) {
    const Image source = unit_noise(9, 7, 1);
    const Image overlay = unit_noise(9, 7, 2);
    const Image result = overscan_overlay(source, overlay, {});
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            expect_near(pixel(result, x, y), over(source.read(x, y), overlay.read(x, y)), 1e-5f,
                        "composite", x, y);
        }
    }
}

TEST(OverscanOverlayKernel, AShorterOverlayRepeatsOverTheNeighbouringFrames) {
    // 12 rows over an overlay of 8: offset 2, so two rows above and two below it.
    const Image source = unit_noise(6, 12, 3);
    // The overlay has the source's width, so only the vertical placement and repetition are in
    // play.
    const Image overlay = unit_noise(6, 8, 4);
    const struct {
        const char* name;
        OverscanOverlayKernel::Options options;
    } cases[] = {
        {"straight", {1.0f, false, false}},
        {"mirrored left to right", {1.0f, true, false}},
        {"mirrored top to bottom", {1.0f, false, true}},
    };
    for (const auto& c : cases) {
        const Image result = overscan_overlay(source, overlay, c.options);
        for (int y = 0; y < 12; ++y) {
            // Rows above show the overlay's last rows over the source one overlay height lower;
            // rows below its first rows over the source one overlay height higher.
            int oy = y - 2, sy = y;
            // Row 0 gives oy = -2, so overlay row 6 is expected over source row 8.
            if (oy < 0) {
                oy += 8;
                sy += 8;
            } else if (oy >= 8) {
                // Row 11 gives oy = 9, so overlay row 1 is expected over source row 3.
                oy -= 8;
                sy -= 8;
            }
            for (int x = 0; x < 6; ++x) {
                const int ox = c.options.is_h_flipped ? 5 - x : x;
                // The flip applies within one overlay, after the wrap: row 0 has wrapped to
                // overlay row 6, and flipping makes that row 1. Flipping before the wrap would
                // pick the wrong rows.
                const int oyy = c.options.is_v_flipped ? 7 - oy : oy;
                expect_near(pixel(result, x, y), over(source.read(x, sy), overlay.read(ox, oyy)),
                            1e-5f, c.name, x, y);
            }
        }
    }
}

TEST(OverscanOverlayKernel, OpacityZeroLeavesThePictureAndItRunsInPlace) {
    const Image source = unit_noise(8, 8, 5);
    const Image overlay = unit_noise(8, 8, 6);
    const Image faded = overscan_overlay(source, overlay, {0.0f, false, false});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // All four channels are compared, so the source's own alpha has to survive here,
            // whereas a full composite makes it 1.
            expect_near(pixel(faded, x, y), source.read(x, y), 1e-5f, "opacity 0", x, y);
        }
    }
    const Texture texture = upload(source);
    // The same texture is read and written, and must match the run with a separate destination
    // exactly.
    OverscanOverlayKernel(queue(), texture, texture, upload(overlay), {}, true, "").process();
    EXPECT_EQ(download(texture).rgba, overscan_overlay(source, overlay, {}).rgba);
}

TEST(ViewportOverlayKernel, PlacesTheOverlayOverBlackInsideOpaqueRed) {
    // The source never enters the expected values: its noise must not show through, inside the
    // overlay or around it.
    const Image source = unit_noise(10, 8, 7);
    const Image small = unit_noise(4, 3, 8);
    const Image full = unit_noise(10, 8, 9);
    const struct {
        const char* name;
        const Image& overlay;
        std::array<float, 2> offset;
    } cases[] = {
        {"placed at (5, 2)", small, {5.0f, 2.0f}},
        // Fractions of a texel are truncated.
        {"placed at (5.7, 2.9)", small, {5.7f, 2.9f}},
        {"the frame's size at the origin", full, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        const Texture destination = upload(Image(10, 8));
        ViewportOverlayKernel(queue(), upload(source), destination, upload(c.overlay), c.offset,
                              true, "")
            .process();
        const Image result = download(destination);
        // The cast drops the fraction, so (5.7, 2.9) lands on (5, 2) and expects the same picture
        // as the first case.
        const int ox = static_cast<int>(c.offset[0]), oy = static_cast<int>(c.offset[1]);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const int u = x - ox, v = y - oy;
                // The 4 x 3 overlay at (5, 2) covers columns 5 to 8 and rows 2 to 4. The full-size
                // one leaves no red at all.
                const bool inside = u >= 0 && v >= 0 && u < c.overlay.width && v < c.overlay.height;
                Rgba expected = kRed;
                if (inside) {
                    // The overlay mixed into opaque black by its own alpha, in all four channels.
                    const Rgba ov = c.overlay.read(u, v);
                    for (int k = 0; k < 4; ++k) {
                        // Alpha is mixed like a colour, so the result is not opaque: an overlay
                        // alpha of 0.5 gives 1 + (0.5 - 1) * 0.5 = 0.75.
                        expected[k] = kBlack[k] + (ov[k] - kBlack[k]) * ov[3];
                    }
                }
                expect_near(pixel(result, x, y), expected, 1e-5f, c.name, x, y);
            }
        }
    }
}

} // namespace
} // namespace morvanta::test
