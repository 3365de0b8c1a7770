// Kernels of the program that no host class runs: the host-buffer converters (channel orders,
// scaling, rounding and saturation of the stores), the ACEScct transfer forms, the exposure mask
// and the colour chart, run directly on the device.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

// Gives the tests the shared device program and reports a build error. EXPECT_EQ is used because a
// function that returns a value cannot contain ASSERT_EQ.
const DeviceProgram& program() {
    const DeviceProgram& p = DeviceProgram::get();
    EXPECT_EQ(p.error(), "");
    return p;
}

constexpr std::size_t kWidth = 2, kHeight = 2;
// One texel of padding at the end of every row.
constexpr cl_uint kRowTexels = 3;
// Differs from every byte the tests store (255, 128, 0 and 10), so a write into the padding shows
// up.
constexpr std::uint8_t kPadding = 0x77;

// The texel both directions use: RGBA (1, 128/255, 0, 10/255) uploaded; RGBA (1, 1.2, -0.1, 0.5)
// downloaded, which must store 255, 255 (saturated), 0 (saturated) and 128 (rounded).
struct EightBit {
    const char* name;
    const char* upload;
    const char* download;
    // Buffer position of R, G, B and A within a texel.
    std::array<int, 4> position;
    // The RgbaStream forms take the image first when they read it.
    bool image_first_on_download;
};

TEST(HostStream, EightBitFormsPlaceTheChannelsRoundAndSaturate) {
    const DeviceProgram& p = program();
    // Each position list maps a colour channel to its byte: in ARGB, R is at byte 1 and A at byte
    // 0. The same list serves to scatter the upload and to gather the download.
    const EightBit forms[] = {
        {"ARGB", "kernel_argb_to_texture_8b", "kernel_texture_to_argb_8b", {1, 2, 3, 0}, false},
        {"BGRA", "kernel_bgra_to_texture_8b", "kernel_texture_to_bgra_8b", {2, 1, 0, 3}, false},
        {"RGBA", "kernel_rgba8b_to_texture", "kernel_texture_to_rgba8b", {0, 1, 2, 3}, true},
    };
    // The pitch is in bytes: 12 per row, of which the image uses 8.
    const cl_uint row_bytes = kRowTexels * 4;
    for (const EightBit& form : forms) {
        SCOPED_TRACE(form.name);
        std::vector<std::uint8_t> bytes(row_bytes * kHeight, kPadding);
        for (std::size_t y = 0; y < kHeight; ++y) {
            for (std::size_t x = 0; x < kWidth; ++x) {
                std::uint8_t* texel = &bytes[y * row_bytes + x * 4];
                const std::uint8_t rgba[4] = {255, 128, 0, 10};
                for (int c = 0; c < 4; ++c) {
                    // For BGRA this leaves 0, 128, 255, 10 in memory.
                    texel[form.position[c]] = rgba[c];
                }
            }
        }
        const Mem in = p.buffer(bytes);
        const Mem image = p.image2d(kWidth, kHeight, {});
        ASSERT_TRUE(p.run(form.upload, {kWidth, kHeight}, {arg(in), arg(image), arg(row_bytes)}));
        const auto texels = p.read_image(image, kWidth, kHeight);
        // The image reads back tightly packed, without the buffer's padding, so a plain running
        // index is enough.
        for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
            EXPECT_FLOAT_EQ(texels[4 * i], 1.0f);
            EXPECT_FLOAT_EQ(texels[4 * i + 1], 128.0f / 255.0f);
            EXPECT_FLOAT_EQ(texels[4 * i + 2], 0.0f);
            EXPECT_FLOAT_EQ(texels[4 * i + 3], 10.0f / 255.0f);
        }

        std::vector<float> source;
        for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
            // 0.5 scales to 127.5, which tells rounding (128) from truncation (127). 1.2 and -0.1
            // would wrap round if the store did not saturate.
            source.insert(source.end(), {1.0f, 1.2f, -0.1f, 0.5f});
        }
        const Mem texture = p.image2d(kWidth, kHeight, source);
        // The buffer starts full of the padding value, so bytes the kernel leaves alone keep it.
        const Mem out = p.buffer(std::vector<std::uint8_t>(row_bytes * kHeight, kPadding));
        // Kernel arguments are bound by position, so the order has to follow each kernel's own
        // signature.
        const std::vector<Arg> args =
            form.image_first_on_download ? std::vector<Arg>{arg(texture), arg(out), arg(row_bytes)}
                                         : std::vector<Arg>{arg(out), arg(texture), arg(row_bytes)};
        ASSERT_TRUE(p.run(form.download, {kWidth, kHeight}, args));
        const auto stored = p.read<std::uint8_t>(out, row_bytes * kHeight);
        for (std::size_t y = 0; y < kHeight; ++y) {
            for (std::size_t x = 0; x < kWidth; ++x) {
                const std::uint8_t* texel = &stored[y * row_bytes + x * 4];
                const int expected[4] = {255, 255, 0, 128};
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(texel[form.position[c]], expected[c]) << "channel " << c;
                }
            }
            // Bytes 8 to 11 of each row belong to the padding texel and must be untouched.
            for (std::size_t b = kWidth * 4; b < row_bytes; ++b) {
                EXPECT_EQ(stored[y * row_bytes + b], kPadding) << "padding written";
            }
        }
    }
}

// Every byte value survives the trip into a texture and back.
TEST(HostStream, EveryByteValueRoundTrips) {
    const DeviceProgram& p = program();
    const std::size_t width = 64, height = 4;
    // No padding here: 64 texels in 4 rows give 1024 bytes, and the sequence 0 to 255 repeats once
    // per row.
    const cl_uint row_bytes = width * 4;
    std::vector<std::uint8_t> bytes(row_bytes * height);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A value always falls on the same channel, value % 4, so each channel sees 64 of the
        // values and the four together see all 256.
        bytes[i] = static_cast<std::uint8_t>(i % 256);
    }
    const Mem in = p.buffer(bytes);
    const Mem image = p.image2d(width, height, {});
    const Mem out = p.buffer(bytes.size());
    ASSERT_TRUE(
        p.run("kernel_bgra_to_texture_8b", {width, height}, {arg(in), arg(image), arg(row_bytes)}));
    ASSERT_TRUE(p.run("kernel_texture_to_bgra_8b", {width, height},
                      {arg(out), arg(image), arg(row_bytes)}));
    // Exact equality holds only if the store rounds to nearest; truncation could lose a step
    // wherever v / 255 * 255 falls just short of v.
    EXPECT_EQ(p.read<std::uint8_t>(out, bytes.size()), bytes);
}

TEST(HostStream, WiderFormsScaleReorderAndSaturate) {
    const DeviceProgram& p = program();
    const cl_uint one = 1;
    {
        SCOPED_TRACE("ARGB 16-bit");
        // In A, R, G, B order with 32768 standing for 1.0, so 16384 is an alpha of 0.5 and 8192 a
        // green of 0.25.
        const std::vector<std::uint16_t> words = {16384, 32768, 8192, 0};
        const Mem in = p.buffer(words);
        const Mem image = p.image2d(1, 1, {});
        ASSERT_TRUE(
            p.run("kernel_argb_to_texture_16b", {1, 1}, {arg(in), arg(image), arg(cl_uint(8))}));
        EXPECT_EQ(p.read_image(image, 1, 1), (std::vector<float>{1.0f, 0.25f, 0.0f, 0.5f}));
        // 1.0 is only half way up the 16-bit range, so red 3.0 (98304) must saturate at 65535,
        // while alpha 0.75 fits as 24576. The negative green stores 0.
        const Mem texture = p.image2d(1, 1, {3.0f, -1.0f, 0.5f, 0.75f});
        // Filled with 7, which none of the expected words equals, so a word left unwritten would
        // be noticed.
        const Mem out = p.buffer(std::vector<std::uint16_t>(4, 7));
        ASSERT_TRUE(
            p.run("kernel_texture_to_argb_16b", {1, 1}, {arg(out), arg(texture), arg(cl_uint(8))}));
        EXPECT_EQ(p.read<std::uint16_t>(out, 4),
                  (std::vector<std::uint16_t>{24576, 65535, 0, 16384}));
    }
    // Both orders describe the same RGBA texel (-2, 1.5, 0.25, 0.5), which is why one expected
    // image serves both passes. Its values lie partly outside [0, 1] to show that the float forms
    // do not clamp.
    for (const auto& [upload, download, order] :
         {std::tuple{"kernel_argb_to_texture_32b", "kernel_texture_to_argb_32b",
                     std::vector<float>{0.5f, -2.0f, 1.5f, 0.25f}},
          std::tuple{"kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b",
                     std::vector<float>{0.25f, 1.5f, -2.0f, 0.5f}}}) {
        SCOPED_TRACE(upload);
        const Mem in = p.buffer(order);
        const Mem image = p.image2d(1, 1, {});
        ASSERT_TRUE(p.run(upload, {1, 1}, {arg(in), arg(image), arg(cl_uint(16))}));
        EXPECT_EQ(p.read_image(image, 1, 1), (std::vector<float>{-2.0f, 1.5f, 0.25f, 0.5f}));
        const Mem out = p.buffer(4 * sizeof(float));
        ASSERT_TRUE(p.run(download, {1, 1}, {arg(out), arg(image), arg(cl_uint(16))}));
        EXPECT_EQ(p.read<float>(out, 4), order);
    }
    {
        SCOPED_TRACE("BGRA half floats");
        // 0.3334 lies between the halves 0x3555 (0.33325195) and 0x3556 (0.33349609), nearer the
        // second: the store rounds toward zero, to the first.
        const Mem texture = p.image2d(1, 1, {0.3334f, -2.0f, 0.5f, 1.0f});
        const Mem out = p.buffer(4 * sizeof(std::uint16_t));
        ASSERT_TRUE(
            p.run("kernel_texture_to_bgra16f", {1, 1}, {arg(out), arg(texture), arg(cl_uint(8))}));
        // In memory order B, G, R, A: 0.5, -2, the red rounded down, and 1.
        EXPECT_EQ(p.read<std::uint16_t>(out, 4),
                  (std::vector<std::uint16_t>{0x3800, 0xc000, 0x3555, 0x3c00}));
        const Mem image = p.image2d(1, 1, {});
        // The halves just written become the input. Every half is exactly a float, so the way back
        // can be compared without a tolerance.
        ASSERT_TRUE(
            p.run("kernel_bgra16f_to_texture", {1, 1}, {arg(out), arg(image), arg(cl_uint(8))}));
        EXPECT_EQ(p.read_image(image, 1, 1), (std::vector<float>{0.33325195f, -2.0f, 0.5f, 1.0f}));
    }
    {
        SCOPED_TRACE("VUYA");
        // White: y 1, u and v 0 (stored as 0.5 in the 8-bit form).
        const Mem texture = p.image2d(1, 1, {1.0f, 1.0f, 1.0f, 1.0f});
        const Mem out8 = p.buffer(4);
        ASSERT_TRUE(
            p.run("kernel_texture_to_vuya_8b", {1, 1}, {arg(out8), arg(texture), arg(one)}));
        // In V, U, Y, A order. The chroma of 0.5 scales to 127.5 and is stored as 128.
        EXPECT_EQ(p.read<std::uint8_t>(out8, 4), (std::vector<std::uint8_t>{128, 128, 255, 255}));
        const Mem out32 = p.buffer(4 * sizeof(float));
        ASSERT_TRUE(p.run("kernel_texture_to_vuya_32b", {1, 1},
                          {arg(out32), arg(texture), arg(cl_uint(16))}));
        // The float form keeps neutral chroma at 0, without the offset of the 8-bit one.
        const auto vuya = p.read<float>(out32, 4);
        EXPECT_NEAR(vuya[0], 0.0f, 1e-6f);
        EXPECT_NEAR(vuya[1], 0.0f, 1e-6f);
        EXPECT_NEAR(vuya[2], 1.0f, 1e-6f);
        // V 0.2, U -0.1, Y 0.5 back to RGB.
        const Mem in = p.buffer(std::vector<float>{0.2f, -0.1f, 0.5f, 0.75f});
        const Mem image = p.image2d(1, 1, {});
        ASSERT_TRUE(
            p.run("kernel_vuya_to_texture_32b", {1, 1}, {arg(in), arg(image), arg(cl_uint(16))}));
        const auto rgba = p.read_image(image, 1, 1);
        // The expected RGB is about 0.78, 0.3921 and 0.3235. U is negative, so its term raises
        // green and lowers blue.
        EXPECT_NEAR(rgba[0], 0.5f + 1.4f * 0.2f, 1e-6f);
        EXPECT_NEAR(rgba[1], 0.5f + 0.343f * 0.1f - 0.711f * 0.2f, 1e-6f);
        EXPECT_NEAR(rgba[2], 0.5f - 1.765f * 0.1f, 1e-6f);
        EXPECT_EQ(rgba[3], 0.75f);
    }
}

TEST(RgbaStream, AcesTransfersConvertToAcescctAndBack) {
    const DeviceProgram& p = program();
    // Two texels: a neutral mid grey with alpha 0.5, and a colour whose blue of 1.5 lies above 1.
    const std::vector<float> ap0 = {0.18f, 0.18f, 0.18f, 0.5f, 0.02f, 0.6f, 1.5f, 1.0f};
    const Mem in = p.buffer(ap0);
    const Mem image = p.image2d(2, 1, {});
    ASSERT_TRUE(p.run("kernel_buffer_to_texture_ap0_acescct", {2, 1}, {arg(in), arg(image)}));
    const auto cct = p.read_image(image, 2, 1);
    // Mid grey sits at 0.4136 on the ACEScct curve.
    for (int c = 0; c < 3; ++c) {
        // A neutral stays neutral through the change of primaries, so one number serves all three
        // channels. It is (log2(0.18) + 9.72) / 17.52, the plain curve value, not spread over any
        // bounds.
        EXPECT_NEAR(cct[c], 0.413588f, 2e-4f);
    }
    EXPECT_EQ(cct[3], 0.5f);
    const Mem out = p.buffer(ap0.size() * sizeof(float));
    // The image comes first in this direction; the upload above takes the buffer first.
    ASSERT_TRUE(p.run("kernel_texture_to_buffer_acescct_ap0", {2, 1}, {arg(image), arg(out)}));
    const auto back = p.read<float>(out, ap0.size());
    for (std::size_t i = 0; i < ap0.size(); ++i) {
        // The tolerance is absolute up to 1 and grows with the value above it, so 1.5 is allowed
        // 1.5e-4.
        EXPECT_NEAR(back[i], ap0[i], 1e-4f * std::max(1.0f, ap0[i])) << i;
    }
}

TEST(ExposureThreshold, MasksTheBandAroundTheThreshold) {
    const DeviceProgram& p = program();
    const float levels[] = {0.1f, 0.4f, 0.5f, 0.9f};
    std::vector<float> source;
    for (float l : levels) {
        // The source alpha of 0.25 differs from the 1.0 expected of the mask, so a copied alpha
        // would fail.
        source.insert(source.end(), {l, l, l, 0.25f});
    }
    // Smoothstep between lo and hi: for 0.4 in 0.3 to 0.7, t is 0.25 and the result 0.15625. It
    // divides by hi - lo, so the row with no width lists plain numbers instead of calling it.
    auto smooth = [](float lo, float hi, float x) {
        const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    struct Case {
        const char* name;
        // low and high are distances from the threshold, not levels: 0.5 with 0.2 and 0.2 covers
        // 0.3 to 0.7.
        float threshold, low, high;
        cl_uint inverse;
        std::array<float, 4> expected;
    };
    // The inverse is one minus the mask; by symmetry its value at level 0.4 is the curve at 0.6,
    // 0.84375. In the step case the level equal to the threshold already counts as above it.
    const Case cases[] = {
        {"band", 0.5f, 0.2f, 0.2f, 0, {0.0f, smooth(0.3f, 0.7f, 0.4f), 0.5f, 1.0f}},
        {"inverse band", 0.5f, 0.2f, 0.2f, 1, {1.0f, smooth(0.3f, 0.7f, 0.6f), 0.5f, 0.0f}},
        {"a band of no width is a step", 0.5f, 0.0f, 0.0f, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    const Mem texture = p.image2d(4, 1, source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mem mask = p.image2d(4, 1, {});
        ASSERT_TRUE(p.run(
            "kernel_exposure_threshold_mask", {4, 1},
            {arg(texture), arg(mask), arg(c.threshold), arg(c.low), arg(c.high), arg(c.inverse)}));
        const auto out = p.read_image(mask, 4, 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[4 * i], c.expected[i], 1e-5f) << "texel " << i;
            // The mask is grey, so blue has to repeat red exactly.
            EXPECT_EQ(out[4 * i], out[4 * i + 2]);
            EXPECT_EQ(out[4 * i + 3], 1.0f);
        }
    }
}

// Two by two patches on a 4 x 4 image: row 0 of the chart at the bottom, the top pixel row
// beyond the grid and black.
TEST(ColorChecker, DrawsThePatchesBottomUpAndLeavesTheTopRowBlack) {
    const DeviceProgram& p = program();
    // Three floats of L, a, b per patch, row by row: L 100 and 0 in chart row 0, L 50 and 75 in
    // row 1.
    const std::vector<float> lab = {100, 0, 0, 0, 0, 0, 50, 0, 0, 75, 0, 0};
    // The greys are the sRGB-encoded values of L 50 and L 75. For L 50, 66/116 cubed is about
    // 0.184, which encodes to about 0.466.
    const float grey50 = 0.4663266f, grey75 = 0.7230f;
    // Kept in the order of the patches in lab, so that row * 2 + column finds the right one.
    const float patch_grey[4] = {1.0f, 0.0f, grey50, grey75};
    const Mem map = p.buffer(lab);
    const Mem source = p.image2d(4, 4, {});
    const Mem chart = p.image2d(4, 4, {});
    ASSERT_TRUE(p.run("kernel_color_checker", {4, 4},
                      {arg(source), arg(chart), arg(map), arg(cl_int(2)), arg(cl_int(2))}));
    const auto out = p.read_image(chart, 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const float* texel = &out[(y * 4 + x) * 4];
            // Pixel row 3 shows chart row 0, pixel rows 1 and 2 both show chart row 1, and pixel
            // row 0 is off the chart, marked by -1.
            const int row = y == 0 ? -1 : (y == 3 ? 0 : 1);
            // Each patch is two pixels wide: at x 3, y 1 this reads patch_grey[3], the L 75 patch.
            const float expected = row < 0 ? 0.0f : patch_grey[row * 2 + x / 2];
            EXPECT_NEAR(texel[0], expected, 2e-3f) << x << "," << y;
            EXPECT_NEAR(texel[2], expected, 2e-3f) << x << "," << y;
            // The black row is opaque too, so alpha is checked outside the branch on the row.
            EXPECT_EQ(texel[3], 1.0f);
        }
    }
}

} // namespace
} // namespace morvanta::test
