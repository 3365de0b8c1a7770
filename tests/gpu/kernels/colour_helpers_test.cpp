// The shared colour functions of the film kernels on the device, held to host formulas written
// from their definitions (CIE Lab with the D65 white, the usual HSV, polar Lch) and to the fixed
// points the kernels rely on: Lab of black and white, HSV of grey and red, the Lch hue wrap; and
// the 16-lane curves and Lab conversions against double precision over the range they cover.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace morvanta::test {
namespace {

// Every input row gets this many RGBA slots of four floats in the probe's output buffer, so slot o
// of row i starts at float (i * 15 + o) * 4. Row 2 with kLabToRgb, for instance, starts at float
// 124. The buffer sizes and both readers below depend on this number agreeing with the kernel.
constexpr std::size_t kOutputs = 15;
// The values are slot numbers, so they must follow the order in which probe_colour_helpers writes
// its results. The gaps at 7, 10 and 11 are slots that no row here looks at.
enum Output : std::size_t {
    kRgbToLab = 0,
    kLabToRgb = 1,
    kLabToLch = 2,
    kLchToLab = 3,
    kRgbToHsv = 4,
    kHsvToRgb = 5,
    kRgbToYuvN = 6,
    kSrgbDecode = 8,
    kSrgbEncode = 9,
    kAcesRoundTrip = 12,
    kLinearAcesRoundTrip = 13,
    kLinearToAcescct = 14,
};

using Colour = std::array<double, 4>;

// Negative channels take the linear branch, which keeps pow away from a negative base. Nothing is
// clamped: 1.2 decodes to about 1.517, as the "sRGB decode" row needs.
double srgb_decode(double c) {
    return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92;
}
// Inverse of srgb_decode, with the break moved to linear light: 0.0031308 * 12.92 is about
// 0.04045. The result is unclamped, so callers that want the unit range must clamp it themselves.
double srgb_encode(double v) {
    return v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v;
}

Colour lab_of_rgb(const Colour& c) {
    const double r = srgb_decode(c[0]), g = srgb_decode(c[1]), b = srgb_decode(c[2]);
    // XYZ is scaled here so that white has Y 100. The rows sum to 95.05, 100 and 108.90 against
    // the white 95.047, 100 and 108.883 used below, so even this formula gives white a b of about
    // -0.010. The "Lab of white" row therefore has a tolerance of 0.02 rather than 1e-4.
    const double x = 41.24 * r + 35.76 * g + 18.05 * b;
    const double y = 21.26 * r + 71.52 * g + 7.22 * b;
    const double z = 1.93 * r + 11.92 * g + 95.05 * b;
    // Near black the cube root gives way to a straight line. At t = 0 it yields 16/116 on all
    // three axes, so L becomes 116 * 16/116 - 16 = 0 and a and b cancel out.
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double fx = f(x / 95.047), fy = f(y / 100.0), fz = f(z / 108.883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz), 0};
}

Colour rgb_of_lab(const Colour& lab) {
    // L alone fixes fy, and a and b are offsets from it, so fy has to be initialised first.
    const double fy = (lab[0] + 16) / 116, fx = lab[1] / 500 + fy, fz = fy - lab[2] / 200;
    // The break is tested on the cube, which is the t that lab_of_rgb compared with 0.008856. A
    // negative f always falls to the line and gives a negative component.
    auto inv = [](double f) { return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116) / 7.787; };
    // Unlike lab_of_rgb, this works with white at Y 1, the scale the matrix below expects.
    const double x = inv(fx) * 0.95047, y = inv(fy), z = inv(fz) * 1.08883;
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // Clamping comes after the encoding and applies to each channel by itself, so a Lab outside
    // the gamut lands on the surface of the unit cube. The round trip of {1.1, 0.5, -0.05} thus
    // expects clamped channels, not the input.
    auto e = [](double v) { return std::clamp(srgb_encode(v), 0.0, 1.0); };
    return {e(r), e(g), e(b), 0};
}

// The usual hexcone HSV with the hue as a fraction of a turn.
Colour hsv_of_rgb(const Colour& c) {
    // The maximum is an exact copy of one channel, so the == tests below are reliable. On a tie
    // the earlier branch wins, with the same hue: {0.5, 0.5, 0} gives 1 by either the red or the
    // green formula.
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    const double d = mx - mn;
    double h = 0;
    // A grey has no spread; skipping the division leaves its hue at 0.
    if (d > 0) {
        if (mx == c[0]) {
            // Adding 6 before fmod brings hues below red back into range: {0.7, 0.1, 0.6} gives
            // -0.833 + 6 = 5.167, which is 0.861 of a turn.
            h = std::fmod((c[1] - c[2]) / d + 6, 6);
        } else if (mx == c[1]) {
            h = (c[2] - c[0]) / d + 2;
        } else {
            h = (c[0] - c[1]) / d + 4;
        }
    }
    // Black would divide by zero, so its saturation is set to 0.
    return {h / 6, mx > 0 ? d / mx : 0, mx, 0};
}

// Hue in degrees in (0, 360].
Colour lch_of_lab(const Colour& lab) {
    // atan2 returns at most 180 degrees, so the lower half plane arrives negative: a 0, b -30
    // gives -90, then 270. Because zero is shifted as well, a 30, b 0 ends at 360 and not at 0.
    double hue = std::atan2(lab[2], lab[1]) * 180 / M_PI;
    if (hue <= 0) {
        hue += 360;
    }
    return {lab[0], std::hypot(lab[1], lab[2]), hue, 0};
}

// Rec.2020-encoded linear Rec.709 RGB to ACEScct spread over the normalisation bounds, by the
// chain's definition; the round trip alone would not see a bound or a matrix applied wrongly.
Colour acescct_of_linear_rgb(const Colour& c) {
    const double m_xyz[3][3] = {{0.4123907992659593, 0.357584339383878, 0.1804807884018343},
                                {0.21263900587151024, 0.715168678767756, 0.07219231536073371},
                                {0.01933081871559182, 0.11919477979462598, 0.9505321522496607}};
    const double m_ap1[3][3] = {{1.6410233796943259, -0.32480329418479004, -0.23642469523761225},
                                {-0.663662858722983, 1.615331591657338, 0.01675634768553015},
                                {0.01172189432837537, -0.008284441996237407, 0.9883948585390213}};
    // Two inputs of the dark row, 0.05 and 0.02, take the linear part; 0.05 becomes 0.0111.
    auto decode = [](double v) {
        return v < 0.08145 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    };
    // The linear part keeps zero and negative values finite, where log2 would not. The pieces meet
    // at 0.0078125, which is 2 to the -7: both give about 0.1553.
    auto log_curve = [](double v) {
        return v <= 0.0078125 ? 10.5402377416545 * v + 0.0729055341958355
                              : (std::log2(v) + 9.72) / 17.52;
    };
    // The curve's 0 maps to lo and its 1 to hi, so results may well lie outside [0, 1].
    const double lo = -0.35844748858447484, hi = 1.4679963120447153;
    const double linear[3] = {decode(c[0]), decode(c[1]), decode(c[2])};
    double xyz[3], out[3];
    for (int i = 0; i < 3; ++i) {
        xyz[i] = m_xyz[i][0] * linear[0] + m_xyz[i][1] * linear[1] + m_xyz[i][2] * linear[2];
    }
    for (int i = 0; i < 3; ++i) {
        // The curve is not linear, so it can only be applied once both matrices have mixed the
        // channels.
        out[i] = log_curve(m_ap1[i][0] * xyz[0] + m_ap1[i][1] * xyz[1] + m_ap1[i][2] * xyz[2]) *
                     (hi - lo) +
                 lo;
    }
    // Alpha passes through unchanged, and the ACEScct rows check it by comparing four channels.
    return {out[0], out[1], out[2], c[3]};
}

// One probe input with the single output slot to be judged. The kernel fills the other slots for
// that input too, and they are ignored.
struct Row {
    const char* name;
    Colour input;
    Output output;
    Colour expected;
    // Absolute and per channel, in the units of the output: Lab rows are on a scale of 100, RGB
    // rows on a scale of 1.
    double tolerance;
    // Three by default, because the host formulas put a placeholder 0 in the fourth place. It
    // stays last so that rows can leave it out.
    int channels = 3;
};

std::vector<Row> rows() {
    std::vector<Row> r = {
        {"Lab of black", {0, 0, 0, 1}, kRgbToLab, {0, 0, 0, 0}, 1e-4},
        {"Lab of white is L 100", {1, 1, 1, 1}, kRgbToLab, {100, 0, 0, 0}, 0.02},
        {"white of L 100", {100, 0, 0, 1}, kLabToRgb, {1, 1, 1, 0}, 1e-4},
        {"black of L 0", {0, 0, 0, 1}, kLabToRgb, {0, 0, 0, 0}, 1e-6},
        {"an out-of-gamut Lab is clamped",
         {50, 120, -120, 1},
         kLabToRgb,
         rgb_of_lab({50, 120, -120, 0}),
         1e-4},
        {"HSV of grey", {0.5, 0.5, 0.5, 1}, kRgbToHsv, {0, 0, 0.5, 0}, 1e-6},
        {"HSV of red", {1, 0, 0, 1}, kRgbToHsv, {0, 1, 1, 0}, 1e-6},
        {"HSV of black", {0, 0, 0, 1}, kRgbToHsv, {0, 0, 0, 0}, 1e-6},
        {"RGB of HSV red", {0, 1, 1, 1}, kHsvToRgb, {1, 0, 0, 0}, 1e-6},
        {"Lch hue wraps to 360", {50, 30, 0, 1}, kLabToLch, {50, 30, 360, 0}, 1e-4},
        {"Lch hue of +b", {50, 0, 30, 1}, kLabToLch, {50, 30, 90, 0}, 1e-3},
        {"Lch hue of -b", {50, 0, -30, 1}, kLabToLch, {50, 30, 270, 0}, 1e-3},
        {"Lab of Lch 90", {50, 30, 90, 1}, kLchToLab, {50, 0, 30, 0}, 1e-4},
        {"YUV of white", {1, 1, 1, 1}, kRgbToYuvN, {1, 0, 0, 0}, 1e-4},
        {"sRGB decode",
         {0.04, 0.5, 1.2, 1},
         kSrgbDecode,
         {0.04 / 12.92, srgb_decode(0.5), srgb_decode(1.2), 0},
         1e-5},
        {"sRGB encode",
         {0.003, 0.5, 1.2, 1},
         kSrgbEncode,
         {0.003 * 12.92, srgb_encode(0.5), srgb_encode(1.2), 0},
         1e-5},
        {"AP0 through ACEScct and back",
         {0.18, 0.5, 0.9, 0.7},
         kAcesRoundTrip,
         {0.18, 0.5, 0.9, 0.7},
         1e-4,
         4},
        {"linear RGB through ACEScct and back",
         {0.18, 0.5, 0.9, 0.7},
         kLinearAcesRoundTrip,
         {0.18, 0.5, 0.9, 0.7},
         1e-4,
         4},
        {"linear RGB to ACEScct",
         {0.18, 0.5, 0.9, 0.7},
         kLinearToAcescct,
         acescct_of_linear_rgb({0.18, 0.5, 0.9, 0.7}),
         1e-4,
         4},
        {"dark linear RGB to ACEScct, one component on the linear segment",
         {0.05, 0.02, 0.7, 1},
         kLinearToAcescct,
         acescct_of_linear_rgb({0.05, 0.02, 0.7, 1}),
         1e-4,
         4},
    };
    // A ramp of colours, within and beyond [0, 1], against the host formulas.
    const Colour ramp[] = {{0.2, 0.6, 0.9, 1}, {0.9, 0.3, 0.1, 1}, {0.05, 0.02, 0.7, 1},
                           {0.4, 0.8, 0.4, 1}, {0.7, 0.1, 0.6, 1}, {1.1, 0.5, -0.05, 1}};
    for (const Colour& c : ramp) {
        r.push_back({"Lab of a colour", c, kRgbToLab, lab_of_rgb(c), 2e-3});
        r.push_back(
            {"Lch of a Lab colour", lab_of_rgb(c), kLabToLch, lch_of_lab(lab_of_rgb(c)), 2e-3});
        // The device starts from the host's Lab, not from its own, so errors of the forward
        // conversion do not add up here.
        r.push_back(
            {"RGB back from Lab", lab_of_rgb(c), kLabToRgb, rgb_of_lab(lab_of_rgb(c)), 1e-4});
        // {1.1, 0.5, -0.05} is left out of the HSV rows; its saturation would be 1.15 / 1.1, above
        // 1.
        if (c[0] >= 0 && c[2] >= 0 && c[0] <= 1) {
            r.push_back({"HSV of a colour", c, kRgbToHsv, hsv_of_rgb(c), 1e-5});
            r.push_back({"RGB of its HSV", hsv_of_rgb(c), kHsvToRgb, c, 1e-5});
        }
    }
    return r;
}

TEST(ColourHelpers, MatchTheHostFormulas) {
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    const std::vector<Row> table = rows();
    std::vector<float> inputs;
    for (const Row& row : table) {
        for (double v : row.input) {
            inputs.push_back(static_cast<float>(v));
        }
    }
    const Mem in = p.buffer(inputs);
    // Size in bytes: four floats for every slot of every row.
    const Mem out = p.buffer(table.size() * kOutputs * 4 * sizeof(float));
    ASSERT_TRUE(p.run("probe_colour_helpers", {table.size()}, {arg(in), arg(out)}));
    const auto results = p.read<float>(out, table.size() * kOutputs * 4);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(i));
        // Picks the slot this row asks for out of the 15 written for its input.
        const float* got = &results[(i * kOutputs + row.output) * 4];
        for (int c = 0; c < row.channels; ++c) {
            EXPECT_NEAR(got[c], row.expected[c], row.tolerance) << "channel " << c;
        }
    }
}

TEST(ColourHelpers, LabToRgbStaysWithinTheUnitCube) {
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    std::vector<float> inputs;
    // With L from -10 to 140 and strong a and b, the 45 points lie both inside and far outside the
    // RGB gamut.
    for (float l : {-10.0f, 0.0f, 50.0f, 100.0f, 140.0f}) {
        for (float a : {-150.0f, 0.0f, 150.0f}) {
            for (float b : {-150.0f, 0.0f, 150.0f}) {
                inputs.insert(inputs.end(), {l, a, b, 1.0f});
            }
        }
    }
    const std::size_t n = inputs.size() / 4;
    const Mem in = p.buffer(inputs);
    const Mem out = p.buffer(n * kOutputs * 4 * sizeof(float));
    ASSERT_TRUE(p.run("probe_colour_helpers", {n}, {arg(in), arg(out)}));
    const auto results = p.read<float>(out, n * kOutputs * 4);
    for (std::size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = results[(i * kOutputs + kLabToRgb) * 4 + c];
            // A NaN channel fails this comparison as well, so the pair also proves the result is a
            // number.
            EXPECT_GE(v, 0.0f) << "Lab #" << i;
            EXPECT_LE(v, 1.0f) << "Lab #" << i;
        }
    }
}

// Within 2e-6 of the reference's magnitude, or 1e-6 absolute near zero.
bool close(double actual, double expected) {
    // The two limits cross at a magnitude of 0.5. A NaN on either side fails both comparisons and
    // counts as not close.
    const double error = std::fabs(actual - expected);
    return error <= 1e-6 || error <= 2e-6 * std::fabs(expected);
}

// The 16-lane curves take what colour16_in_range lets through: channels up to 1e3 are decoded,
// and the roots and the encoding after them meet values up to about 1e8. Inputs from -1 to 1
// linearly and from 1e-3 to 1e8 on a log scale, each curve up to the largest it is given.
TEST(ColourHelpers, SixteenLaneCurvesAreWithinTheirToleranceOfTheDoubleReference) {
    // 256 linear and 1792 logarithmic samples make 2048, which is 128 vectors of 16 lanes. The
    // total has to stay a multiple of 16, or the division in the run below would drop the last
    // samples.
    std::vector<float> x;
    for (int i = 0; i < 256; ++i) {
        x.push_back(static_cast<float>(-1.0 + 2.0 * i / 255.0));
    }
    for (int i = 0; i < 1792; ++i) {
        x.push_back(static_cast<float>(1e-3 * std::pow(1e11, i / 1791.0)));
    }
    const std::size_t n = x.size();
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    const Mem in = p.buffer(x);
    // Six planes of n floats, one per curve: sample i of curve k is at k * n + i. The order of
    // curves[] must therefore be the order of the planes.
    const Mem out = p.buffer(6 * n * sizeof(float));
    ASSERT_TRUE(p.run("probe_colour16_curves", {n / 16}, {arg(in), arg(out)}));
    const auto v = p.read<float>(out, 6 * n);
    const struct {
        const char* name;
        double (*reference)(double);
        // Fractional powers of a negative base are NaN in pow, so these curves are compared above
        // zero only.
        bool positive_only;
        double largest;
    } curves[] = {
        {"x^2.4", [](double t) { return std::pow(t, 2.4); }, true, 1e3},
        {"x^(1/2.4)", [](double t) { return std::pow(t, 1 / 2.4); }, true, 1e8},
        {"x^(1/3)", [](double t) { return std::cbrt(t); }, true, 1e8},
        {"sRGB decode", srgb_decode, false, 1e3},
        {"sRGB encode", srgb_encode, false, 1e8},
        {"Lab f", [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; },
         false, 1e8},
    };
    for (std::size_t k = 0; k < std::size(curves); ++k) {
        int failures = 0;
        // Five reports per curve are enough to show a pattern without flooding the log.
        for (std::size_t i = 0; i < n && failures < 5; ++i) {
            if ((curves[k].positive_only && x[i] <= 0.0f) || x[i] > curves[k].largest) {
                continue;
            }
            // The reference takes the rounded float that was uploaded, so the rounding of the
            // input is not charged to the curve.
            const double expected = curves[k].reference(x[i]);
            const double actual = v[k * n + i];
            if (!close(actual, expected)) {
                ++failures;
                ADD_FAILURE() << curves[k].name << "(" << x[i] << ") = " << actual << ", expected "
                              << expected;
            }
        }
    }
}

TEST(ColourHelpers, SixteenLaneLabConversionsMatchTheHostFormulas) {
    std::vector<Colour> colours;
    // 0.003 and 0.02 lie on the linear part of the sRGB curve. The eight levels give 512 colours,
    // or 32 full vectors.
    const double levels[] = {0.0, 0.003, 0.02, 0.1, 0.3, 0.5, 0.8, 1.0};
    for (double r : levels) {
        for (double g : levels) {
            for (double b : levels) {
                colours.push_back({r, g, b, 0.0});
            }
        }
    }
    const std::size_t n = colours.size();
    const DeviceProgram& p = DeviceProgram::get();
    ASSERT_EQ(p.error(), "");
    // Three planes in, six out.
    const auto through = [&](const std::vector<Colour>& inputs) {
        std::vector<float> planes(3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                // The kernel reads planes, not RGBA texels: component k of colour i is at k * n +
                // i. The lambda uses the outer n, so its argument must hold exactly that many
                // colours.
                planes[k * n + i] = static_cast<float>(inputs[i][k]);
            }
        }
        const Mem in = p.buffer(planes);
        const Mem out = p.buffer(6 * n * sizeof(float));
        // ASSERT_TRUE would not compile here, as it returns nothing from a lambda that has to
        // return a vector.
        EXPECT_TRUE(p.run("probe_colour16_lab", {n / 16}, {arg(in), arg(out)}));
        return p.read<float>(out, 6 * n);
    };
    std::vector<Colour> labs;
    for (const Colour& c : colours) {
        labs.push_back(lab_of_rgb(c));
    }
    // Each run fills all six planes. The first is read for its Lab in planes 0 to 2, the second
    // for its RGB in planes 3 to 5.
    const auto from_rgb = through(colours);
    const auto from_lab = through(labs);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE("colour #" + std::to_string(i));
        // Compared with the host's inverse and not with the original colour, since the two rounded
        // matrices are not exact inverses of each other.
        const Colour rgb = rgb_of_lab(labs[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(from_rgb[k * n + i], labs[i][k], 2e-4) << "Lab channel " << k;
            EXPECT_NEAR(from_lab[(3 + k) * n + i], rgb[k], 1e-4) << "RGB channel " << k;
        }
    }
}

} // namespace
} // namespace morvanta::test
