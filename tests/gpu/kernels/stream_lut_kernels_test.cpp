// Device pieces of the LUT and stream sources that no host class drives: the cube copy into a
// buffer, the 8-bit BGR upload, and the stream description's identity constructors with the
// transform of a whole description.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvanta::test {
namespace {

// Runs device kernels directly and compares what they leave in buffers and images with values
// worked out on the host. The cube copy and the BGR upload are checked against their own input
// data. The stream description is checked against host versions of the gamma and log curves, which
// take the same parameter structs that are passed to the device, so a change to a curve or to a
// struct has to be made on both sides.
struct GammaParameters {
    std::uint32_t enabled;
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
};
// The struct is passed to the kernel as raw bytes, so both sides must agree on its layout: seven
// four-byte members without padding.
static_assert(sizeof(GammaParameters) == 28);

// The host curves read log2_base and not base, so the two must be set together, with log2_base =
// log2(base).
struct LogParameters {
    std::uint32_t enabled;
    float base, log_side_slope, log_side_offset, lin_side_slope, lin_side_offset, lin_side_break,
        log_side_break, linear_slope, linear_offset, log2_base;
};
static_assert(sizeof(LogParameters) == 44);

// A build error is reported with EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value; the caller still gets the program and goes on.
const DeviceProgram& program() {
    const DeviceProgram& p = DeviceProgram::get();
    EXPECT_EQ(p.error(), "");
    return p;
}

TEST(CopyCubeKernel, WritesEachCellRedFastestWithAlphaOneAndNoMoreThanItsChannels) {
    constexpr std::size_t s = 3;
    std::vector<float> cells;
    for (std::size_t i = 0; i < s * s * s; ++i) {
        const float v = static_cast<float>(i);
        // The cell number is in the red entry and the offsets 100 and 200 tell the channels apart,
        // so a swapped axis or channel shows up. The stored alpha of 0.5 must not reach the
        // buffer, where 1 is expected.
        cells.insert(cells.end(), {v, 100.0f + v, 200.0f + v, 0.5f});
    }
    const DeviceProgram& p = program();
    const Mem cube = p.image(CL_MEM_OBJECT_IMAGE3D, s, s, s, cells);
    // Three channels pack the cells without alpha; with five, the fifth entry of a cell must keep
    // the sentinel -7.
    for (const std::uint32_t channels : {4u, 3u, 5u}) {
        SCOPED_TRACE(channels);
        // One cell of room beyond the end shows a write past the last cell.
        const std::size_t count = s * s * s * channels + channels;
        const std::vector<float> sentinel(count, -7.0f);
        const Mem buffer = p.buffer(sentinel);
        ASSERT_TRUE(p.run("kernel_copy_3DLut", {s, s, s}, {arg(cube), arg(buffer), arg(channels)}));
        const std::vector<float> out = p.read<float>(buffer, count);
        for (std::size_t i = 0; i < s * s * s; ++i) {
            const float v = static_cast<float>(i);
            const float expected[5] = {v, 100.0f + v, 200.0f + v, 1.0f, -7.0f};
            for (std::size_t k = 0; k < channels; ++k) {
                EXPECT_EQ(out[i * channels + k], expected[k]) << "cell " << i << " entry " << k;
            }
        }
        for (std::size_t i = s * s * s * channels; i < count; ++i) {
            EXPECT_EQ(out[i], -7.0f) << i;
        }
    }
}

TEST(Bgr8Kernel, SwapsBlueAndRedAndScales) {
    constexpr std::size_t w = 3, h = 2;
    std::vector<std::uint8_t> bgr;
    for (std::size_t i = 0; i < w * h; ++i) {
        // The largest value is 40 * 5 = 200, so neither v + 1 nor 255 - v leaves the 8-bit range.
        const auto v = static_cast<std::uint8_t>(40 * i);
        bgr.insert(bgr.end(),
                   {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(255 - v)});
    }
    const DeviceProgram& p = program();
    const Mem input = p.buffer(bgr);
    const Mem texture = p.image2d(w, h, {});
    const float scale = 1.0f / 255.0f;
    ASSERT_TRUE(p.run("kernel_bgr8_to_texture", {w, h}, {arg(input), arg(scale), arg(texture)}));
    const std::vector<float> out = p.read_image(texture, w, h);
    for (std::size_t i = 0; i < w * h; ++i) {
        EXPECT_FLOAT_EQ(out[4 * i + 0], bgr[3 * i + 2] * scale) << i;
        EXPECT_FLOAT_EQ(out[4 * i + 1], bgr[3 * i + 1] * scale) << i;
        EXPECT_FLOAT_EQ(out[4 * i + 2], bgr[3 * i + 0] * scale) << i;
        EXPECT_EQ(out[4 * i + 3], 1.0f) << i;
    }
}

// With the test's positive break, negative input takes the linear branch, so pow gets no negative
// base. An input of 1 gives 1.055 * 1 - 0.055 = 1.
float gamma_forward(float x, const GammaParameters& p) {
    return x < p.lin_side_break ? x * p.lin_side_coeff
                                : p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
}
// Undoes gamma_forward branch by branch, but chooses the branch by gamma_side_break, since x is
// here a value from the curve's other side.
float gamma_inverse(float x, const GammaParameters& p) {
    return x < p.gamma_side_break
               ? x / p.lin_side_coeff
               : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}
// Raises the base to a power as 2^(y * log2(base)). With the test's parameters, 0.85 gives (0.85 -
// 0.6) / 0.25 = 1, then 10^1 = 10, then (10 - 0.05) / 0.9 = 11.056.
float log_forward(float x, const LogParameters& p) {
    if (x < p.log_side_break) {
        return (x - p.linear_offset) / p.linear_slope;
    }
    const float k = p.log2_base / p.log_side_slope;
    return (std::exp2((x - p.log_side_offset) * k) - p.lin_side_offset) / p.lin_side_slope;
}
float log_inverse(float x, const LogParameters& p) {
    if (x < p.lin_side_break) {
        return p.linear_slope * x + p.linear_offset;
    }
    // The floor of FLT_MIN keeps log2 away from zero and negative arguments, which would give
    // minus infinity or NaN.
    return std::log2(std::max(FLT_MIN, x * p.lin_side_slope + p.lin_side_offset)) *
               (p.log_side_slope / p.log2_base) +
           p.log_side_offset;
}

TEST(StreamSpace, IdentityConstructorsAndTheTransformOfAWholeDescription) {
    const GammaParameters gamma{1, 2.4f, 0.04f, 1.0f / 12.92f, 0.055f, 1.055f, 0.003f};
    const LogParameters log{1,    10.0f, 0.25f,           0.6f, 0.9f, 0.05f, 0.01f, 0.15f,
                            4.0f, 0.1f,  std::log2(10.0f)};
    std::vector<float> in;
    for (int i = 0; i < 16; ++i) {
        // The inputs run from -0.05 to 1.17, so they fall on both sides of the breaks.
        const float v = -0.05f + 0.08f * static_cast<float>(i);
        in.insert(in.end(), {v, v + 0.01f, v + 0.02f, 0.5f});
    }
    const DeviceProgram& p = program();
    const Mem inputs = p.buffer(in);
    for (const int direction : {0, 1, 2}) {
        SCOPED_TRACE(direction);
        const Mem out = p.buffer(in.size() * sizeof(float));
        // Two 4 x 4 matrices take 32 floats and the remaining fields 12, which makes 44.
        const Mem identity = p.buffer(44 * sizeof(float));
        ASSERT_TRUE(
            p.run("probe_stream_space", {in.size() / 4},
                  {arg(inputs), arg(gamma), arg(log), arg(direction), arg(out), arg(identity)}));
        const std::vector<float> fields = p.read<float>(identity, 44);
        for (int k = 0; k < 16; ++k) {
            // The diagonal of a 4 x 4 matrix lies at entries 0, 5, 10 and 15.
            const float unit = k % 5 == 0 ? 1.0f : 0.0f;
            EXPECT_EQ(fields[k], unit) << "forward matrix " << k;
            EXPECT_EQ(fields[16 + k], unit) << "inverse matrix " << k;
        }
        const std::vector<float> flags(fields.begin() + 32, fields.end());
        EXPECT_EQ(flags, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 1, 4, 0, 1, 4}));

        const std::vector<float> values = p.read<float>(out, in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            float v = in[i];
            if (direction == 0) {
                // Direction 0 undoes the log curve before applying gamma; direction 1 takes the
                // inverse steps in the opposite order, and direction 2 expects the input
                // unchanged. The fourth entry of a pixel goes through the curves like the other
                // three.
                v = gamma_forward(log_forward(v, log), gamma);
            } else if (direction == 1) {
                v = log_inverse(gamma_inverse(v, gamma), log);
            }
            // The tolerance is absolute up to 1 and relative above it: in direction 0 the input
            // 1.17 comes out near 400000, where about 8 is allowed.
            EXPECT_NEAR(values[i], v, 2e-5f * std::max(1.0f, std::fabs(v))) << i;
        }
    }
}

} // namespace
} // namespace morvanta::test
