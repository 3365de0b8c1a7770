// The device library's math, bit casts, hashes, texel helpers and shared layouts, computed on
// the device by the probe kernels and compared with the host formulas.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

// Runs probe kernels on the device and compares what they write with values worked out on the
// host. The tests share one path: take a built program, allocate an output buffer or image, run a
// named probe, read the result back and compare it by position. Where a table pairs names with
// expected values, the row order is the contract with the kernel, because the device returns bare
// numbers. The reference functions hold the host side of the curves and the hash. program()
// reports a build error without ending the test; run then refuses to start and ends it.
const DeviceProgram& program() {
    const DeviceProgram& p = DeviceProgram::get();
    EXPECT_EQ(p.error(), "");
    return p;
}

// Copies the bytes because reading an integer through a float pointer would break the aliasing
// rules. The value is reinterpreted, not converted: 0x3F800000 becomes 1.0, not 1065353216.
float as_float(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
std::uint32_t as_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(DeviceLibrary, BuildsWithoutWarningsAndWrites3dImagesUnderEveryOfferedLanguage) {
    const auto languages = DeviceProgram::offered_languages();
    // With no device the list is empty, and the loop below would pass without having checked
    // anything.
    ASSERT_FALSE(languages.empty()) << "no OpenCL device: install the OpenCL device";
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        const DeviceProgram& p = DeviceProgram::get(language);
        // The image and kernel calls below need a working context and program, so a failed build
        // ends the test here; languages later in the list are then not tried.
        ASSERT_EQ(p.error(), "");
        EXPECT_EQ(p.build_log().find("warning"), std::string::npos) << p.build_log();

        // 3D writes are the one part that differs between the language versions.
        constexpr std::size_t n = 3;
        // The empty vector means no starting texels, so what is read back must come from the
        // kernel.
        const Mem lut = p.image(CL_MEM_OBJECT_IMAGE3D, n, n, n, {});
        ASSERT_TRUE(p.run("probe_write_3d", {n, n, n}, {arg(lut)}));
        const auto cube = p.read_image(lut, n, n, n);
        for (std::size_t z = 0; z < n; ++z) {
            for (std::size_t y = 0; y < n; ++y) {
                for (std::size_t x = 0; x < n; ++x) {
                    // x runs fastest and a texel takes four floats, so texel (1, 2, 0) starts at
                    // ((0 * 3 + 2) * 3 + 1) * 4 = 28.
                    const float* c = &cube[((z * n + y) * n + x) * 4];
                    // Each colour channel carries half of one coordinate (0, 0.5 or 1 here), so
                    // swapped axes or misplaced texels show up as wrong values.
                    EXPECT_FLOAT_EQ(c[0], x * 0.5f);
                    EXPECT_FLOAT_EQ(c[1], y * 0.5f);
                    EXPECT_FLOAT_EQ(c[2], z * 0.5f);
                    EXPECT_FLOAT_EQ(c[3], 1.0f);
                }
            }
        }
    }
}

TEST(DeviceLibrary, SharedTypesHaveTheHostLayouts) {
    struct Case {
        const char* name;
        std::uint32_t expected;
    };
    // Sizes and offsets are in bytes: gamma_side_break follows six 4-byte fields, hence 24. The
    // last three rows are float indices. The v rows step by four floats (48 bytes over three
    // rows), while m21 and entries2 count three per row, so v[1].x is entry 4 but m21 is entry 3.
    const Case cases[] = {
        {"sizeof MVNT_GammaParameters", 28},
        {"sizeof MVNT_LogParameters", 44},
        {"sizeof MVNT_LutParameters", 12},
        {"sizeof MVNT_TransformDirection", 4},
        {"sizeof Size", 12},
        {"sizeof ComputeSize", 28},
        {"sizeof float3x3", 48},
        {"offset of MVNT_GammaParameters::gamma_side_break", 24},
        {"offset of MVNT_LogParameters::log2_base", 40},
        {"offset of ComputeSize::threads_in_grid", 24},
        {"float3x3 row v[1].x is entries[4]", 4},
        {"float3x3 m21 is entries[3]", 3},
        {"float3x3 entries2[2][1] is entries[7]", 7},
    };
    const DeviceProgram& p = program();
    const Mem out = p.buffer(std::size(cases) * sizeof(std::uint32_t));
    // A global size of one starts a single work item, which writes the whole table.
    ASSERT_TRUE(p.run("probe_layouts", {1}, {arg(out)}));
    const auto values = p.read<std::uint32_t>(out, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(values[i], cases[i].expected) << cases[i].name;
    }
}

TEST(DeviceLibrary, SharedRecordsArriveByValue) {
    // The host's own declarations of these records, as a kernel argument sees them.
    struct GammaParameters {
        // The flag is a full 32-bit word. With only 4-byte members there is no padding, so the
        // size is 7 * 4 = 28.
        std::uint32_t enabled;
        float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope,
            gamma_side_break;
    };
    struct LogParameters {
        std::uint32_t enabled;
        float base, log_side_slope, log_side_offset, lin_side_slope, lin_side_offset,
            lin_side_break, log_side_break, linear_slope, linear_offset, log2_base;
    };
    struct LutParameters {
        std::uint32_t enabled, size, channels;
    };
    // run hands the byte count of each argument to clSetKernelArg, which rejects a size other than
    // that of the kernel's parameter. Checking here turns a changed field into a compile error.
    static_assert(sizeof(GammaParameters) == 28 && sizeof(LogParameters) == 44 &&
                  sizeof(LutParameters) == 12);
    // The fields within a record all differ, so a field read from the wrong offset cannot match by
    // chance.
    const GammaParameters gamma{1, 2.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    const LogParameters log{1, 10.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f};
    const LutParameters lut{0, 33, 4};

    const DeviceProgram& p = program();
    const Mem out = p.buffer(10 * sizeof(float));
    // Arguments are bound by position, so this order has to be the parameter order of the kernel.
    ASSERT_TRUE(p.run("probe_struct_args", {1}, {arg(gamma), arg(log), arg(lut), arg(out)}));
    const auto v = p.read<float>(out, 10);
    // First two and last fields of gamma, then enabled, base, linear_offset and log2_base of log,
    // then all of lut. The values are copied, not computed, so exact equality holds; the integers
    // 1, 0, 33 and 4 are exact as floats.
    const std::vector<float> expected{1, 2.4f, 0.5f, 1, 10.0f, 1.8f, 1.9f, 0, 33, 4};
    EXPECT_EQ(v, expected);
}

// These numbers cross between host and device as plain integers, so renumbering one side alone
// would silently select another mode. Numbering restarts at 0 for each enumeration, so a value
// does not identify its constant; only the row does.
TEST(DeviceLibrary, SharedEnumerationsHaveTheirValues) {
    struct Case {
        const char* name;
        int expected;
    };
    // In the order probe_enums writes them.
    const Case cases[] = {
        {"MVNT_ADDRESS_CLAMP", 0},
        {"MVNT_ADDRESS_BORDER", 1},
        {"MVNT_ADDRESS_WRAP", 2},
        {"MVNT_Normal", 0},
        {"MVNT_Luminosity", 1},
        {"MVNT_Color", 2},
        {"MVNT_Mix", 3},
        {"MVNT_Overlay", 4},
        {"MVNT_Min", 5},
        {"MVNT_Max", 6},
        {"MVNT_Add", 7},
        {"MVNT_Subtract", 8},
        {"MVNT_Bilinear", 0},
        {"MVNT_Bicubic", 1},
        {"MVNT_Smooth_Bicubic", 2},
        {"MVNT_BoxAverage", 3},
        {"MVNT_Forward", 0},
        {"MVNT_Inverse", 1},
        {"MVNT_None", 2},
        {"MVNT_log_linear", 0},
        {"MVNT_pow_linear", 1},
    };
    const DeviceProgram& p = program();
    // One 32-bit integer per row. Adding a row needs a matching write in the probe at the same
    // index, or the rows after it shift.
    const Mem out = p.buffer(std::size(cases) * sizeof(std::int32_t));
    ASSERT_TRUE(p.run("probe_enums", {1}, {arg(out)}));
    const auto v = p.read<std::int32_t>(out, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(v[i], cases[i].expected) << cases[i].name;
    }
}

TEST(DeviceLibrary, ConstantsHaveTheirTableValues) {
    struct Case {
        const char* name;
        // The integer masks are compared as floats too, without loss: 0x007FFFFF is 8388607, which
        // fits in 24 bits, and 0x3F800000 is 127 * 2^23.
        float expected;
    };
    // Divided in single precision, so the expected value is already rounded to a float and can be
    // compared exactly.
    const float third = 1.0f / 3.0f;
    // In the order probe_constants writes them.
    const Case cases[] = {
        {"kVEX_Y_YUV_factor.x", 0.2125f},
        {"kVEX_Y_YUV_factor.y", 0.7154f},
        {"kVEX_Y_YUV_factor.z", 0.0721f},
        {"kVEX_Y_YCbCr_factor.x", 0.299f},
        {"kVEX_Y_YCbCr_factor.y", 0.587f},
        {"kVEX_Y_YCbCr_factor.z", 0.114f},
        {"kVEX_Y_mean_factor.x", 0.3333f},
        {"kVEX_Y_mean_factor.y", 0.3333f},
        {"kVEX_Y_mean_factor.z", 0.3333f},
        {"kVEX_Std_Gamma", 2.2f},
        {"kVEX_RGB2SRGB_Gamma", 2.4f},
        {"kVEX_Cielab_X", 95.047f},
        {"kVEX_Cielab_Y", 100.0f},
        {"kVEX_Cielab_Z", 108.883f},
        {"kVEX_HSV_K0.x", 0.0f},
        {"kVEX_HSV_K0.y", -third},
        {"kVEX_HSV_K0.z", 2.0f / 3.0f},
        {"kVEX_HSV_K0.w", -1.0f},
        {"kVEX_HSV_K1.x", 0.0f},
        {"kVEX_HSV_K1.y", -third},
        {"kVEX_HSV_K1.z", 2.0f / 3.0f},
        {"kVEX_HSV_K1.w", -1.0f},
        {"kVEX_Reds.x", 315.0f},
        {"kVEX_Reds.y", 345.0f},
        {"kVEX_Reds.z", 15.0f},
        {"kVEX_Reds.w", 45.0f},
        {"kVEX_Yellows.x", 15.0f},
        {"kVEX_Yellows.y", 45.0f},
        {"kVEX_Yellows.z", 75.0f},
        {"kVEX_Yellows.w", 105.0f},
        {"kVEX_Greens.x", 75.0f},
        {"kVEX_Greens.y", 105.0f},
        {"kVEX_Greens.z", 135.0f},
        {"kVEX_Greens.w", 165.0f},
        {"kVEX_Cyans.x", 135.0f},
        {"kVEX_Cyans.y", 165.0f},
        {"kVEX_Cyans.z", 195.0f},
        {"kVEX_Cyans.w", 225.0f},
        {"kVEX_Blues.x", 195.0f},
        {"kVEX_Blues.y", 225.0f},
        {"kVEX_Blues.z", 255.0f},
        {"kVEX_Blues.w", 285.0f},
        {"kVEX_Magentas.x", 255.0f},
        {"kVEX_Magentas.y", 285.0f},
        {"kVEX_Magentas.z", 315.0f},
        {"kVEX_Magentas.w", 345.0f},
        {"kVEX_COLOR_TEMP", 5000.0f},
        {"kVEX_COLOR_TINT", 0.0f},
        {"ieeeMantissa", static_cast<float>(0x007FFFFFu)},
        {"ieeeOne", static_cast<float>(0x3F800000u)},
    };
    const DeviceProgram& p = program();
    const Mem out = p.buffer(std::size(cases) * sizeof(float));
    ASSERT_TRUE(p.run("probe_constants", {1}, {arg(out)}));
    const auto v = p.read<float>(out, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // No tolerance: a constant typed with fewer digits on the device would fail here even
        // where the curves hide the difference.
        EXPECT_EQ(v[i], cases[i].expected) << cases[i].name;
    }
}

// The same numbers as MVNT_Forward, MVNT_Inverse and MVNT_None in the enumeration test. They
// travel to the probe as floats inside the case records.
enum Direction { kForward = 0, kInverse = 1, kNone = 2 };

// Forward is 2^(in * slope - offset) and inverse undoes it. With slope 2 and offset 1, 1.5 goes to
// 2^(3 - 1) = 4, and 4 goes back to (2 + 1) / 2 = 1.5.
float reference_log(float in, float slope, float offset, int direction) {
    // A zero slope returns the input in both directions. The inverse would otherwise divide by
    // zero, and the forward curve would lose its input.
    if (direction == kNone || slope == 0.0f) {
        return in;
    }
    return direction == kForward ? std::exp2(in * slope - offset)
                                 : (std::log2(in) + offset) / slope;
}
// A zero slope is the identity only for the inverse, which would need the exponent 1 / 0. Forward
// still computes pow(in, 0), which is 1, so 0.7 becomes 1 there, unlike in reference_log.
float reference_pow(float in, float slope, int direction) {
    if (direction == kNone || (direction == kInverse && slope == 0.0f)) {
        return in;
    }
    return direction == kForward ? std::pow(in, slope) : std::pow(in, 1.0f / slope);
}

// Device exp, log and pow may differ from the host in the last bits, so the allowance grows with
// the value: 0.000161 for an expected 8. The fixed part keeps an expected 0 from demanding an
// exact match.
void expect_near_relative(float actual, float expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-6f + 2e-5f * std::fabs(expected)) << what;
}

TEST(DeviceLibrary, TransferCurvesFollowTheirFormulas) {
    struct Case {
        const char* name;
        float in, slope, offset;
        int direction;
        float opacity;
        // Results at full opacity, written out per case rather than taken from the reference
        // functions, so the scalar checks do not depend on them.
        float log, pow;
    };
    const Case cases[] = {
        {"forward, slope 1", 3.0f, 1.0f, 0.0f, kForward, 1.0f, 8.0f, 3.0f},
        {"inverse, slope 1", 8.0f, 1.0f, 0.0f, kInverse, 1.0f, 3.0f, 8.0f},
        {"forward with offset", 1.5f, 2.0f, 1.0f, kForward, 1.0f, 4.0f, 2.25f},
        {"inverse with offset", 4.0f, 2.0f, 1.0f, kInverse, 1.0f, 1.5f, 2.0f},
        {"gamma 2.2 forward", 0.5f, 2.2f, 0.0f, kForward, 1.0f, std::exp2(1.1f),
         std::pow(0.5f, 2.2f)},
        {"gamma 2.2 inverse", 0.5f, 2.2f, 0.0f, kInverse, 1.0f, -1.0f / 2.2f,
         std::pow(0.5f, 1.0f / 2.2f)},
        {"slope 0 forward", 0.7f, 0.0f, 3.0f, kForward, 1.0f, 0.7f, 1.0f},
        {"slope 0 inverse has no inverse", 0.7f, 0.0f, 3.0f, kInverse, 1.0f, 0.7f, 0.7f},
        {"no direction", 0.7f, 2.0f, 1.0f, kNone, 1.0f, 0.7f, 0.7f},
        {"negative input, forward", -1.0f, 1.0f, 0.0f, kForward, 1.0f, 0.5f, -1.0f},
    };
    std::vector<float> input;
    for (const auto& c : cases) {
        // Five floats per record, in the order in, slope, offset, direction, opacity. The count
        // and the opacity lookup below rely on this stride.
        input.insert(input.end(), {c.in, c.slope, c.offset, float(c.direction), c.opacity});
    }
    // The same cases again at a quarter and at zero opacity: the fade is a smoothstep.
    for (const float opacity : {0.25f, 0.0f}) {
        for (const auto& c : cases) {
            input.insert(input.end(), {c.in, c.slope, c.offset, float(c.direction), opacity});
        }
    }
    // Ten cases at three opacities give 30 records, one work item for each.
    const std::size_t count = input.size() / 5;

    const DeviceProgram& p = program();
    const Mem in = p.buffer(input);
    // Twelve floats per work item: four scalar results, then the vector linear_log, then the
    // vector linear_pow.
    const Mem out = p.buffer(count * 3 * 4 * sizeof(float));
    ASSERT_TRUE(p.run("probe_curves", {count}, {arg(in), arg(out)}));
    const auto v = p.read<float>(out, count * 3 * 4);

    for (std::size_t i = 0; i < count; ++i) {
        // The records repeat the table in the same order, so the remainder finds the case: record
        // 13 is case 3. The opacity must come from the input, as the table holds only the value of
        // the first pass.
        const Case& c = cases[i % std::size(cases)];
        const float opacity = input[5 * i + 4];
        // Opacity 0.25 gives 0.0625 * 2.5 = 0.15625, so a curve from 3 to 8 lands on 3.78125.
        // Opacity 0 gives back the input and 1 the full curve.
        const float weight = opacity * opacity * (3.0f - 2.0f * opacity);
        const std::string name = std::string(c.name) + " at opacity " + std::to_string(opacity);
        const float* r = &v[i * 12];
        expect_near_relative(r[0], c.log, name + ": linear_log");
        expect_near_relative(r[1], c.in + weight * (c.log - c.in), name + ": linear_log, opacity");
        expect_near_relative(r[2], c.pow, name + ": linear_pow");
        expect_near_relative(r[3], c.in + weight * (c.pow - c.in), name + ": linear_pow, opacity");
        // Has to repeat the four inputs the probe derives from in. For the -1 case they are -1,
        // -0.5, 0 and -2, where pow stays defined because the slope of 1 is an integer exponent.
        const float vector_in[4] = {c.in, c.in * 0.5f, c.in + 1.0f, c.in * 2.0f};
        for (int k = 0; k < 4; ++k) {
            // log2 of zero is minus infinity and of a negative number NaN, which a tolerance
            // cannot compare.
            if (c.direction == kInverse && vector_in[k] <= 0.0f) {
                continue;
            }
            expect_near_relative(r[4 + k],
                                 reference_log(vector_in[k], c.slope, c.offset, c.direction),
                                 name + ": vector linear_log #" + std::to_string(k));
            expect_near_relative(r[8 + k], reference_pow(vector_in[k], c.slope, c.direction),
                                 name + ": vector linear_pow #" + std::to_string(k));
        }
    }
}

// Unsigned arithmetic wraps modulo 2^32, so the result is the same on any device; signed types
// would not guarantee that. For 1 the steps give 1025, 1041, 9369, 9373 and 307143837. Zero stays
// zero through all of them.
std::uint32_t reference_hash(std::uint32_t x) {
    x += x << 10;
    x ^= x >> 6;
    x += x << 3;
    x ^= x >> 11;
    x += x << 15;
    return x;
}
// Keeps the 23 mantissa bits and sets the exponent of 1.0, which gives a float in [1, 2);
// subtracting 1 moves it to [0, 1). Sign and exponent of the input are dropped, so 0x80000000 and
// 0x3F800000 both give 0.
float reference_construct(std::uint32_t m) {
    return as_float((m & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
}

TEST(DeviceLibrary, HashAndRandomAreTheIntegerFormulaOnEveryDevice) {
    // The known values pin the host formula itself.
    EXPECT_EQ(reference_hash(0), 0u);
    EXPECT_EQ(reference_hash(1), 307143837u);

    // Includes the extremes of the mantissa and of the word, and 12345678 twice for the
    // repeatability check at the end. Later checks address inputs 2, 4 and 6 by index, so
    // reordering means changing them too.
    const std::vector<std::uint32_t> inputs{0u,        1u,          0x007FFFFFu, 0x3F800000u,
                                            12345678u, 0xFFFFFFFFu, 12345678u,   0x80000000u};
    const DeviceProgram& p = program();
    const Mem in = p.buffer(inputs);
    const Mem out = p.buffer(inputs.size() * 9 * sizeof(std::uint32_t));
    ASSERT_TRUE(p.run("probe_bits", {inputs.size()}, {arg(in), arg(out)}));
    const auto v = p.read<std::uint32_t>(out, inputs.size() * 9);

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::uint32_t x = inputs[i];
        SCOPED_TRACE("x = " + std::to_string(x));
        const std::uint32_t* o = &v[i * 9];
        // The additions wrap: for 0xFFFFFFFF these are the hashes of 0, 1 and 2, so h1 is 0. Each
        // wider form below mixes one more of them into x before the final hash.
        const std::uint32_t h1 = reference_hash(x + 1), h2 = reference_hash(x + 2),
                            h3 = reference_hash(x + 3);
        const std::uint32_t expected[9] = {
            reference_hash(x),
            reference_hash(x ^ h1),
            reference_hash(x ^ h1 ^ h2),
            reference_hash(x ^ h1 ^ h2 ^ h3),
            as_bits(reference_construct(x)),
            as_bits(reference_construct(reference_hash(x))),
            as_bits(reference_construct(reference_hash(x ^ h1))),
            as_bits(reference_construct(reference_hash(x ^ h1 ^ h2))),
            as_bits(reference_construct(reference_hash(x ^ h1 ^ h2 ^ h3))),
        };
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(o[k], expected[k]) << "output " << k;
        }
        // Output 4 is built from x itself; 5 to 8 are built from hashes. The upper bound is
        // exclusive, so a result rounded up to 1.0 would fail.
        for (int k = 5; k < 9; ++k) {
            const float r = as_float(o[k]);
            EXPECT_TRUE(r >= 0.0f && r < 1.0f) << "random " << k << " = " << r;
        }
    }
    EXPECT_EQ(v[0], 0u) << "hash(0)";
    EXPECT_EQ(as_float(v[4]), 0.0f) << "float_construct(0)";
    // Input 2 has all mantissa bits set, giving the largest value the construction can return. The
    // expected number is worked out without the host helper.
    EXPECT_EQ(as_float(v[2 * 9 + 4]), 1.0f - std::ldexp(1.0f, -23)) << "float_construct(0x7FFFFF)";
    // Inputs 4 and 6 are equal, so all nine outputs must match although different work items
    // computed them.
    EXPECT_TRUE(std::equal(&v[4 * 9], &v[5 * 9], &v[6 * 9])) << "equal arguments, equal values";
}

TEST(DeviceLibrary, MathAndTexelHelpers) {
    struct Case {
        const char* name;
        // Integer results are compared as floats as well. The wrapped -1, 4294967295, has no exact
        // float and rounds to 4294967296. The first smoothstep row has t = 0.5 / 2 = 0.25, hence
        // 0.0625 * 2.5 = 0.15625.
        float expected;
    };
    // In the order probe_math writes them.
    const Case cases[] = {
        {"lum (1, 1, 1)", 1.0f},
        {"lum (0.2, 0.5, 0.8)", 0.299f * 0.2f + 0.587f * 0.5f + 0.114f * 0.8f},
        {"lerp (2, 6, 0.25)", 3.0f},
        {"lerp float3 .z", 3.0f},
        {"reflect .x", 1.0f},
        {"reflect .y", 1.0f},
        {"matrix3x3_mul row 0", 7.0f},
        {"matrix3x3_mul row 1", 16.0f},
        {"matrix3x3_mul row 2", 25.0f},
        {"matrix4x4_mul row 0", 9.0f},
        {"matrix4x4_mul row 3", 10.0f},
        {"compress", 1.1f},
        {"permute (3)", 20.0f},
        {"permute float4 .w", 20.0f},
        {"taylor_inv_sqrt (1)", 1.79284291400159f - 0.85373472095314f},
        {"fracf (-1.25)", 0.75f},
        {"fract (-0.25)", 0.75f},
        {"fmodf (7.5, 2)", 1.5f},
        {"powf (3, 2)", 9.0f},
        {"abs (-1.5)", 1.5f},
        {"to_int2 (-1.7) truncates", -1.0f},
        {"to_int2 (1.7) truncates", 1.0f},
        {"to_float4 (float3, w) .w", 9.0f},
        {"to_float3 (float4) .z", 3.0f},
        {"to_float2 (uint2) .y", 8.0f},
        {"to_uint3 (-1) wraps", 4294967295.0f},
        {"log2f (8)", 3.0f},
        {"log2f float3 (0.25) .z", -2.0f},
        {"log10f (1000)", 3.0f},
        {"log10f float4 (0.01) .w", -2.0f},
        {"fminf (2, -3)", -3.0f},
        {"fmaxf float2 .y", -3.0f},
        {"floorf (-1.5)", -2.0f},
        {"floorf float4 (2.75) .w", 2.0f},
        {"make_float4 .z", 3.0f},
        {"to_int3 (7u) .y", 7.0f},
        {"to_uint2 (int2) .y", 6.0f},
        {"get_texel_coords of size - 1", 1.0f},
        {"get_texel_coords of 0", 0.0f},
        {"get_texel_coords of a single texel is the middle", 0.5f},
        {"get_texel_coords 2d .x", 1.0f},
        {"get_texel_coords 2d .y", 0.0f},
        {"get_texel_coords 3d .z", 0.5f},
        {"get_texel_boundary inside", 1.0f},
        {"get_texel_boundary at size", 0.0f},
        {"get_texel_boundary 2d at size", 0.0f},
        {"pow_defined of a negative base is 0", 0.0f},
        {"pow_defined float3 .y", 2.0f},
        {"pow_defined of a negative base to 0 is 1", 1.0f},
        {"smoothstep_defined (0, 2, 0.5)", 0.15625f},
        {"smoothstep_defined with equal edges below", 0.0f},
        {"smoothstep_defined with equal edges at the edge", 1.0f},
        {"smoothstep_defined with falling edges above the first", 1.0f},
    };
    const DeviceProgram& p = program();
    const Mem out = p.buffer(std::size(cases) * sizeof(float));
    ASSERT_TRUE(p.run("probe_math", {1}, {arg(out)}));
    const auto v = p.read<float>(out, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The allowance is 0.000001 up to a magnitude of 1 and scales beyond it, so 25 may be off
        // by 0.000025 while an expected 0 keeps a usable margin.
        EXPECT_NEAR(v[i], cases[i].expected, 1e-6f * std::max(1.0f, std::fabs(cases[i].expected)))
            << cases[i].name;
    }
}

TEST(DeviceLibrary, ImageReadsIn1dAnd3d) {
    const DeviceProgram& p = program();
    constexpr std::size_t n = 5;
    // Unused dimensions are 1, not 0, because the buffer form of an image multiplies all three to
    // get its size.
    const Mem table = p.image(CL_MEM_OBJECT_IMAGE1D, n, 1, 1, {});
    ASSERT_TRUE(p.run("probe_write_1d", {n}, {arg(table)}));
    // Texel centres of 1, 3 and 4 for x, y, z; w is 2 and names the integer texel.
    const std::vector<float> coords{1.5f / n, 3.5f / n, 4.5f / n, 2.0f};
    const Mem coord_buffer = p.buffer(coords);
    const Mem out1d = p.buffer(3 * 4 * sizeof(float));
    ASSERT_TRUE(p.run("probe_read_1d", {1}, {arg(table), arg(coord_buffer), arg(out1d)}));
    const auto v = p.read<float>(out1d, 12);
    // Texel i holds i times 1, 2, 3 and 4 in its channels. Red is looked up at texel 1, green at 3
    // and blue at 4, giving 1, 6 and 12; w passes through as 2.
    EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4),
              (std::vector<float>{1.0f, 2.0f * 3.0f, 3.0f * 4.0f, 2.0f}))
        << "per-channel lookup";
    EXPECT_NEAR(v[4], 1.0f, 1e-5f) << "filtered read at a texel centre";
    EXPECT_EQ(std::vector<float>(v.begin() + 8, v.end()),
              (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f}))
        << "integer read";

    constexpr std::size_t m = 3;
    const Mem lut = p.image(CL_MEM_OBJECT_IMAGE3D, m, m, m, {});
    ASSERT_TRUE(p.run("probe_write_3d", {m, m, m}, {arg(lut)}));
    // Two cells of four integers, the fourth unused padding. (2, 0, 1) lies inside; (-1, 5, 1)
    // lies outside on two axes and must clamp to (0, 2, 1), which reads as (0, 1, 0.5).
    const std::vector<int> cells{2, 0, 1, 0, -1, 5, 1, 0};
    // A cell centre, and a point a quarter of a cell beyond the centre of cell (1, 1, 1).
    const std::vector<float> lookups{2.5f / m,  0.5f / m,  1.5f / m,  0.0f,
                                     1.75f / m, 1.75f / m, 1.75f / m, 0.0f};
    const Mem cell_buffer = p.buffer(cells);
    const Mem lookup_buffer = p.buffer(lookups);
    const Mem out3d = p.buffer(2 * 2 * 4 * sizeof(float));
    ASSERT_TRUE(
        p.run("probe_read_3d", {2}, {arg(lut), arg(cell_buffer), arg(lookup_buffer), arg(out3d)}));
    const auto w = p.read<float>(out3d, 16);
    // Per work item the integer read comes first, then the filtered one. The second filtered point
    // sits at cell position 1.25 on each axis, and texels hold half their coordinate, so blending
    // gives 0.625.
    const float expected[16] = {1.0f, 0.0f, 0.5f, 1.0f, 1.0f,   0.0f,   0.5f,   1.0f,
                                0.0f, 1.0f, 0.5f, 1.0f, 0.625f, 0.625f, 0.625f, 1.0f};
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(w[k], expected[k], 1e-5f) << "3d output " << k;
    }
}

} // namespace
} // namespace morvanta::test
