// The device's fast powers, exponentials, logarithms, cube roots and transfer curves against a
// double-precision reference over the range the kernels feed them.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

// Within 2e-6 of the reference's magnitude, or 1e-6 absolute near zero.
bool close(double actual, double expected) {
    // A NaN on one side makes the error NaN, and both comparisons then fail, so a stray NaN counts
    // as a miss. The two limits meet at a magnitude of 0.5, where 2e-6 * 0.5 = 1e-6. Below that
    // the absolute limit is the wider one.
    const double error = std::fabs(actual - expected);
    return error <= 1e-6 || error <= 2e-6 * std::fabs(expected);
}

// The cut is on the encoded value; divided by 12.92 it gives 0.0031308, the linear cut that
// srgb_encode tests.
double srgb_decode(double c) {
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}
double srgb_encode(double v) {
    return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
}
// Here `cut` is an encoded value, while video_encode takes it in linear light. For Rec.709 the
// pair is 0.081 and 0.018, since 4.5 * 0.018 = 0.081, so the two arguments must not be swapped.
double video_decode(double x, double cut, double a) {
    return x < cut ? x / 4.5 : std::pow((x + a - 1.0) / a, 1.0 / 0.45);
}
double video_encode(double x, double cut, double a) {
    return x < cut ? 4.5 * x : a * std::pow(x, 0.45) - (a - 1.0);
}

using Reference = std::function<double(double, double)>;

// Every pair's result against the reference; infinite references and NaN on both sides are
// skipped, and at most five failures are reported per function.
void expect_close(const char* name, const std::vector<float>& pairs, const Reference& reference,
                  const std::function<float(std::size_t)>& actual) {
    int failures = 0;
    // The pairs lie interleaved as x, y, so pair i starts at 2 * i. The failure count is part of
    // the loop condition: after the fifth miss the remaining pairs go unchecked.
    for (std::size_t i = 0; i < pairs.size() / 2 && failures < 5; ++i) {
        const double x = pairs[2 * i];
        const double y = pairs[2 * i + 1];
        const double expected = reference(x, y);
        const double value = actual(i);
        // An infinite reference is skipped whatever the device returned. A NaN reference is
        // skipped only if the device gives NaN as well; against a number it falls through to
        // close(), which rejects it.
        if (std::isinf(expected) || (std::isnan(expected) && std::isnan(value))) {
            continue;
        }
        if (!close(value, expected)) {
            ++failures;
            ADD_FAILURE() << name << "(" << x << ", " << y << ") = " << value << ", expected "
                          << expected;
        }
    }
}

TEST(FastMath, EveryFunctionIsWithinItsToleranceOfTheDoubleReference) {
    // x from 1e-4 to 64 on a log scale (and 0), y from -4 to 4 including the integers and 0.
    std::vector<float> pairs;
    // Zero plus 400 steps makes 401 values of x, and with 81 values of y there are 32,481 pairs.
    // Step i = 1 gives 1e-4 and step i = 400 gives 1e-4 * 64e4 = 64.
    constexpr int kXs = 400;
    constexpr int kYs = 81;
    for (int i = 0; i <= kXs; ++i) {
        const float x =
            i == 0 ? 0.0f : static_cast<float>(1e-4 * std::pow(64e4, (i - 1.0) / (kXs - 1)));
        // The step is 8 / 80 = 0.1. Multiplying before dividing makes the integers exact: j = 40
        // gives 0 and j = 50 gives 1, which the special cases of a power depend on.
        for (int j = 0; j < kYs; ++j) {
            pairs.insert(pairs.end(), {x, -4.0f + 8.0f * j / (kYs - 1)});
        }
    }
    const std::size_t count = pairs.size() / 2;
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    const Mem in = p.buffer(pairs);
    // Sixteen floats per pair, one for each entry of the function table below.
    const Mem out = p.buffer(count * 16 * sizeof(float));
    ASSERT_TRUE(p.run("probe_fast_math", {count}, {arg(in), arg(out)}));
    const auto v = p.read<float>(out, count * 16);

    // The position in this table is the slot in the probe's output, so entries must keep their
    // order. Arguments are rounded to float before the reference sees them, as the device works on
    // rounded ones. Near y * 20 = 80, half a float step is about 3.8e-6, which would shift an
    // exponential by more than the 2e-6 allowed.
    const struct {
        const char* name;
        Reference reference;
    } functions[] = {
        {"pow", [](double x, double y) { return std::pow(x, y); }},
        // powr leaves 0^0 undefined.
        {"powr", [](double x, double y) { return x == 0.0 && y == 0.0 ? NAN : std::pow(x, y); }},
        {"exp", [](double, double y) { return std::exp(static_cast<float>(y * 20.0f)); }},
        {"log", [](double x, double) { return std::log(x); }},
        {"cbrt", [](double x, double y) { return std::cbrt(static_cast<float>(y * x)); }},
        {"pow of a vector", [](double x, double y) { return std::pow(x, y); }},
        {"sRGB decode",
         [](double x, double) { return srgb_decode(static_cast<float>(x / 64.0f)); }},
        {"sRGB encode",
         [](double x, double) { return srgb_encode(static_cast<float>(x / 64.0f)); }},
        {"Rec.709 decode",
         [](double x, double) {
             return video_decode(static_cast<float>(x / 64.0f), 0.081, 1.099);
         }},
        {"Rec.709 encode",
         [](double x, double) {
             return video_encode(static_cast<float>(x / 64.0f), 0.018, 1.099);
         }},
        {"Rec.2020 decode",
         [](double x, double) {
             return video_decode(static_cast<float>(x / 64.0f), 0.0813, 1.0993);
         }},
        {"Rec.2020 encode",
         [](double x, double) {
             return video_encode(static_cast<float>(x / 64.0f), 0.0181, 1.0993);
         }},
        {"exp of a vector",
         [](double, double y) { return std::exp(static_cast<float>(y * 20.0f)); }},
        {"log of a vector", [](double x, double) { return std::log(x); }},
        {"cbrt of a vector",
         [](double x, double y) { return std::cbrt(static_cast<float>(y * x)); }},
        {"sRGB decode of a vector",
         [](double x, double) { return srgb_decode(static_cast<float>(x / 64.0f)); }},
    };
    // The result of function f for pair i is at 16 * i + f.
    for (std::size_t f = 0; f < std::size(functions); ++f) {
        expect_close(functions[f].name, pairs, functions[f].reference,
                     [&](std::size_t i) { return v[16 * i + f]; });
    }

    // The sixteen-lane forms over the same pairs, padded to whole vectors with 1^1.
    const std::size_t padded = (count + 15) / 16 * 16;
    // The 32,481 pairs round up to 32,496, which leaves fifteen padding lanes in the last vector.
    // expect_close goes by the number of pairs, so the padding is computed but not compared.
    std::vector<float> xs(padded, 1.0f);
    std::vector<float> ys(padded, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        xs[i] = pairs[2 * i];
        ys[i] = pairs[2 * i + 1];
    }
    const Mem x16 = p.buffer(xs);
    const Mem y16 = p.buffer(ys);
    const Mem pow16 = p.buffer(padded * sizeof(float));
    const Mem pow_normal16 = p.buffer(padded * sizeof(float));
    const Mem exp16 = p.buffer(padded * sizeof(float));
    // One work item handles sixteen lanes, hence the global size of padded / 16.
    ASSERT_TRUE(p.run("probe_fast_math16", {padded / 16},
                      {arg(x16), arg(y16), arg(pow16), arg(pow_normal16), arg(exp16)}));
    const auto pows = p.read<float>(pow16, padded);
    const auto pow_normals = p.read<float>(pow_normal16, padded);
    const auto exps = p.read<float>(exp16, padded);
    const Reference pow = [](double x, double y) { return std::pow(x, y); };
    expect_close("pow of sixteen lanes", pairs, pow, [&](std::size_t i) { return pows[i]; });
    // Without a test it takes positive bases only (the probe gives the others a base of 1).
    expect_close(
        "pow of sixteen lanes without a test", pairs,
        [](double x, double y) { return std::pow(x > 0.0 ? x : 1.0, y); },
        [&](std::size_t i) { return pow_normals[i]; });
    // The factor is 22 here instead of 20, so the argument reaches 88, just short of where a float
    // exponential overflows.
    expect_close(
        "exp of sixteen lanes", pairs,
        [](double, double y) { return std::exp(static_cast<float>(y * 22.0f)); },
        [&](std::size_t i) { return exps[i]; });
}

// The special values take the built-in's results.
TEST(FastMath, SpecialValuesKeepTheBuiltInResults) {
    const float inf = INFINITY;
    // The pairs are (0, 2), (0, 0), (inf, 0.5), (1, inf) and (-8, 3). Below, v[16 * pair + slot]
    // uses the slots of the table in the previous test: 0 is pow, 3 is log, 4 is cbrt, and 12 to
    // 14 are the vector forms.
    const std::vector<float> pairs = {0.0f, 2.0f, 0.0f, 0.0f, inf, 0.5f, 1.0f, inf, -8.0f, 3.0f};
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    const Mem in = p.buffer(pairs);
    const Mem out = p.buffer(5 * 16 * sizeof(float));
    ASSERT_TRUE(p.run("probe_fast_math", {5}, {arg(in), arg(out)}));
    const auto v = p.read<float>(out, 5 * 16);
    EXPECT_EQ(v[0 * 16], 0.0f) << "pow(0, 2)";
    EXPECT_EQ(v[1 * 16], 1.0f) << "pow(0, 0)";
    EXPECT_EQ(v[2 * 16], inf) << "pow(inf, 0.5)";
    EXPECT_EQ(v[3 * 16], 1.0f) << "pow(1, inf)";
    EXPECT_EQ(v[4 * 16], -512.0f) << "pow(-8, 3)";
    EXPECT_EQ(v[1 * 16 + 3], -inf) << "log(0)";
    EXPECT_TRUE(std::isnan(v[4 * 16 + 3])) << "log(-8)";
    // The probe takes the cube root of x * y, here -8 * 3.
    EXPECT_NEAR(v[4 * 16 + 4], -std::cbrt(24.0f), 1e-5f) << "cbrt(-24)";
    // One special lane sends a vector down the built-ins lane by lane.
    EXPECT_EQ(v[0 * 16 + 13], -inf) << "log of a vector with a zero lane";
    // Its argument is y * 20, so the infinite y of the fourth pair stays infinite.
    EXPECT_EQ(v[3 * 16 + 12], inf) << "exp of a vector with an infinite lane";
    EXPECT_NEAR(v[4 * 16 + 14], -std::cbrt(24.0f), 1e-5f) << "cbrt of a negative lane";
}

} // namespace
} // namespace morvanta::test
