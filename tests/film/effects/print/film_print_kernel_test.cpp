// The film print kernels on the real device: the rendered print LUT cell by cell against a scalar
// model of the printing light, paper contrast and colour density, the fade-in opacity, the LUT
// applied to pixels (mirrored outside [0, 1]), the bounds on stored exposures and when it renders.
#include "film/effects/print/film_print_kernel.h"
#include "film/effects/print/film_print_kernel_profile.h"
#include "gpu/framework/clut_3d_identity.h"
#include "gpu/kernels/converted_lut_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace morvanta::test {
namespace {

// Cells along each side of the cube. With 65 of them there are 64 steps, so cell 32 stands for
// exactly 0.5.
constexpr int kN = 65;
using Rgb = std::array<float, 3>;

// One row gives the curve a * v^b + c, where `v` is a channel value from 0 to 1.
struct Curve {
    float a, b, c;
};
using CurveTable = std::array<Curve, 7>;

// Rows for -3 to +3 stops.
constexpr CurveTable kContrast{{{0.6838f, 3.058f, 0.02276f},
                                {0.8579f, 2.281f, 0.02686f},
                                {0.9322f, 1.593f, 0.02472f},
                                {0.9869f, 1.0f, 0.004725f},
                                {1.027f, 0.6384f, -0.03297f},
                                {1.066f, 0.4477f, -0.07084f},
                                {1.22f, 0.2479f, -0.2258f}}};
// The row for 0 stops is 1, 1, 0, which returns its input. The contrast table above has no such
// row, so with emulation it alters the picture even at exposure 0.
constexpr CurveTable kNormal{{{0.9647f, 2.609f, 0.02078f},
                              {0.9676f, 2.007f, 0.01665f},
                              {0.9751f, 1.532f, 0.01114f},
                              {1.0f, 1.0f, 0.0f},
                              {0.9958f, 0.7448f, -0.002207f},
                              {1.024f, 0.485f, -0.03509f},
                              {1.169f, 0.2702f, -0.174f}}};
// The two tables from here on serve prints without emulation. Their offsets are all 0, so black
// stays at 0 whatever the exposure.
constexpr CurveTable kContrastFull{{{0.6503f, 2.619f, 0.0f},
                                    {0.8853f, 2.148f, 0.0f},
                                    {0.9461f, 1.489f, 0.0f},
                                    {1.0f, 1.0f, 0.0f},
                                    {0.999f, 0.6845f, 0.0f},
                                    {1.004f, 0.5129f, 0.0f},
                                    {1.012f, 0.3574f, 0.0f}}};
constexpr CurveTable kNormalFull{{{0.9832f, 2.505f, 0.0f},
                                  {0.9814f, 1.934f, 0.0f},
                                  {0.9838f, 1.489f, 0.0f},
                                  {1.0f, 1.0f, 0.0f},
                                  {0.9939f, 0.7486f, 0.0f},
                                  {0.9923f, 0.5206f, 0.0f},
                                  {1.008f, 0.365f, 0.0f}}};

// The defaults are neutral: exposure 0 without emulation picks the row that returns its input, and
// contrast and density add nothing. A case therefore names just what it changes.
struct Settings {
    float exposure = 0.0f;
    bool emulation = false;
    float contrast = 0.0f; // stored, [-50, 50]
    float density = 0.0f;  // stored, [-100, 100]
    int model = states::Print::kNormalPrintModel;
    float print_density = 4.0f;
};

// Writes the six settings into a default state in their stored units. The scalar model divides
// contrast and density by 100 itself, so they must not be scaled here.
State state_with(const Settings& s) {
    State state;
    states::Print& print = state.print_options;
    print.exposure = s.exposure;
    print.print_film_emulation = s.emulation;
    print.tonal_contrast.value = s.contrast;
    print.color_density.value = s.density;
    print.print_model = s.model;
    print.print_density = s.print_density;
    return state;
}

// The scalar model, for exposures within the tables.
float exposure_model(float e, bool emulation, int model, float v) {
    // Any model number other than the contrast one reads the normal tables, as the case with model
    // 0 expects.
    const bool contrast = model == states::Print::kContrastPrintModel;
    const CurveTable& table =
        emulation ? (contrast ? kContrast : kNormal) : (contrast ? kContrastFull : kNormalFull);
    // Truncation picks the row on the side of 0 stops, and `next` is one row further out. The
    // exposure must lie in [-3, 3], as a larger one would index outside the table.
    const int index = static_cast<int>(std::trunc(e)) + 3;
    // At +3 or -3 there is no row further out, so `next` stays on the last one. The weight `f` is
    // 1 there, so that row is not mixed in anyway.
    const int next = std::clamp(e >= 0.0f ? index + 1 : index - 1, 0, 6);
    // The share of the nearer row. For -1.7 stops, `index` is 2, `next` is 1 and `f` is 0.3: three
    // tenths of the -1 row and seven tenths of the -2 row.
    const float f = 1.0f - (std::fabs(e) - std::trunc(std::fabs(e)));
    auto curve = [&](int i) { return table[i].a * std::pow(v, table[i].b) + table[i].c; };
    float result = curve(next) + (curve(index) - curve(next)) * f;
    if (emulation) {
        // Squeezes the range and lifts it. With the normal model at 0 stops, black becomes 0.0516
        // and white 0.88597 + 0.0516 = 0.93757.
        result = result * (1.0f - 0.11403f) + 0.0516f;
    }
    return result;
}

// `mapped` is the stored contrast over 100, from -0.5 to 0.5. Positive values are doubled to reach
// 1, negative ones are kept. `v` must already be within [0, 1] and `pd` above 0, or the powers
// below are not usable numbers.
float contrast_model(float mapped, float pd, float v) {
    const float c = mapped > 0.0f ? 2.0f * mapped : mapped;
    float w;
    if (c >= 0.0f) {
        // Stretches the value about mid-grey. For contrast +25, `c` is 0.5 and 0.25 becomes -0.25
        // * 1.5 + 0.5 = 0.125.
        w = (v - 0.5f) * (c + 1.0f) + 0.5f;
        // Fades the stretch out towards the nearer end, so 0 and 1 stay where they are. Going on
        // from 0.125 with `pd` 4, the weight is 0.25^(1/4) = 0.7071 and the result 0.25 - 0.125 *
        // 0.7071 = 0.16161.
        w = v + (w - v) * std::pow(w < 0.5f ? v : 1.0f - v, 1.0f / pd);
    } else {
        // Lower contrast mixes in a flattened curve instead. With `c` at -0.25 and `v` at 0.25,
        // `r` is (0.7071 + 0.25) / 1.5 = 0.6381, and a quarter of the way from 0.25 to it gives
        // 0.34702.
        const float r = (std::pow(v, 1.0f / pd) - c) / ((1.0f - c) - c);
        w = v + (r - v) * std::fabs(c);
    }
    return std::clamp(w, 0.0f, 1.0f);
}

// Exposure and contrast work on each channel alone; colour density comes last because it needs the
// finished three together.
Rgb print_model(const Settings& s, Rgb c) {
    for (float& x : c) {
        // The curves can leave [0, 1], for example 1.22 at +3 stops in the contrast table, and the
        // contrast step takes powers of its input. Clamping after it instead would be too late.
        x = std::clamp(exposure_model(s.exposure, s.emulation, s.model, x), 0.0f, 1.0f);
        x = contrast_model(s.contrast / 100.0f, s.print_density, x);
    }
    const float l = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    const float m = std::max({c[0], c[1], c[2]});
    // Positive density gives a negative `t`, which pushes the lower channels away from the
    // highest; negative density pulls them towards it. For {0.5, 0.25, 0.25} at +100, `l` is
    // 0.32475 and `t` is -0.17525, so 0.25 becomes 0.2061875. A grey has `m` equal to `l` and does
    // not move.
    const float t = (m - l) * -(s.density / 100.0f);
    for (float& x : c) {
        x = std::clamp(x + (m - x) * t, 0.0f, 1.0f);
    }
    return c;
}

// The colour a cell stands for: `i` is red, `j` green and `k` blue, with the first cell at 0 and
// the last at 1.
Rgb cell_input(int i, int j, int k) {
    return {i / 64.0f, j / 64.0f, k / 64.0f};
}

struct Lut {
    std::vector<float> texels;
    // Red varies fastest, then green, then blue, with four floats to a cell. One step in `i` moves
    // 4 floats, in `j` 260 and in `k` 16900.
    std::array<float, 4> at(int i, int j, int k) const {
        const std::size_t o = ((static_cast<std::size_t>(k) * kN + j) * kN + i) * 4;
        return {texels[o], texels[o + 1], texels[o + 2], texels[o + 3]};
    }
};

// The kernel must have rendered already, since its profile holds no print LUT before that.
// `get_length` counts bytes, so the vector gets a quarter as many floats.
Lut read_lut(const FilmPrintKernel& kernel) {
    const auto texture = kernel.get_profile()->get_print_lut()->get_texture();
    Lut lut{std::vector<float>(texture->get_length() / sizeof(float))};
    const Error error = texture->get_contents(lut.texels.data(), texture->get_length());
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return lut;
}

// A kernel whose LUT has been rendered for `s`.
Lut rendered_lut(const Settings& s) {
    const auto image = upload(Image(4, 4));
    FilmPrintKernel kernel(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    // `set_state` renders the LUT at once, so it can be read without a call to `process`. The 4 by
    // 4 images are there just to construct the kernel.
    kernel.set_state(state_with(s).print_options);
    return read_lut(kernel);
}

float max_lut_difference(const Lut& a, const Lut& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.texels.size(); ++i) {
        const float d = std::fabs(a.texels[i] - b.texels[i]);
        // `std::max(worst, d)` would keep `worst` when `d` is NaN and hide the bad cell. Turning
        // NaN into infinity makes any check for a small difference fail.
        worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : std::max(worst, d);
    }
    return worst;
}

TEST(FilmPrintLut, EveryCellFollowsThePrintModel) {
    struct Case {
        const char* name;
        Settings settings;
    };
    // The cases take whole stops, both ends of the tables and fractions on either side of 0, then
    // contrast, print density and colour density alone, and last a mix of them.
    const Case cases[] = {
        {"neutral", {}},
        {"exposure 1", {.exposure = 1.0f}},
        {"exposure -0.5", {.exposure = -0.5f}},
        {"exposure 3", {.exposure = 3.0f}},
        {"exposure -3", {.exposure = -3.0f}},
        {"exposure 2.3, contrast model", {.exposure = 2.3f, .model = 100}},
        {"emulation, normal model", {.emulation = true}},
        {"emulation, contrast model, exposure -1.7",
         {.exposure = -1.7f, .emulation = true, .model = 100}},
        {"model 0 reads the normal tables", {.exposure = 1.5f, .model = 0}},
        {"contrast +25", {.contrast = 25.0f}},
        {"contrast -25", {.contrast = -25.0f}},
        {"contrast +40, print density 1.5", {.contrast = 40.0f, .print_density = 1.5f}},
        {"colour density +100", {.density = 100.0f}},
        {"colour density -60", {.density = -60.0f}},
        {"everything", {.exposure = -0.8f, .emulation = true, .contrast = 15.0f, .density = 35.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lut lut = rendered_lut(c.settings);
        float worst = 0.0f;
        for (int k = 0; k < kN; ++k) {
            for (int j = 0; j < kN; ++j) {
                for (int i = 0; i < kN; ++i) {
                    // The model is worked out afresh for each of the 65 * 65 * 65 cells, so an
                    // error in the order of the axes shows as well as one in the curves.
                    const Rgb expected = print_model(c.settings, cell_input(i, j, k));
                    const auto cell = lut.at(i, j, k);
                    for (int ch = 0; ch < 3; ++ch) {
                        worst = std::max(worst, std::fabs(cell[ch] - expected[ch]));
                    }
                    ASSERT_EQ(cell[3], 1.0f);
                }
            }
        }
        // One check on the largest error replaces a report for each cell. The margin leaves room
        // for powers that the device and the host round differently.
        EXPECT_LT(worst, 2e-4f);
    }
}

// Values worked out by hand from the curve tables, independent of the scalar model above.
TEST(FilmPrintLut, KnownValues) {
    struct Case {
        const char* name;
        Settings settings;
        std::array<int, 3> cell;
        Rgb expected;
    };
    // Mid-grey at exposure 1 is 0.9939 * 0.5^0.7486 = 0.59155, from the +1 row of the normal table
    // without emulation. Exposure 0.5 lies halfway between that and the untouched 0.5, giving
    // 0.54578.
    const Case cases[] = {
        {"exposure 1 at mid-grey",
         {.exposure = 1.0f},
         {32, 32, 32},
         {0.59155f, 0.59155f, 0.59155f}},
        {"exposure 0.5 at mid-grey",
         {.exposure = 0.5f},
         {32, 32, 32},
         {0.54578f, 0.54578f, 0.54578f}},
        {"exposure -1 at mid-grey",
         {.exposure = -1.0f},
         {32, 32, 32},
         {0.35049f, 0.35049f, 0.35049f}},
        {"emulation, exposure 1 at mid-grey",
         {.exposure = 1.0f, .emulation = true},
         {32, 32, 32},
         {0.57613f, 0.57613f, 0.57613f}},
        {"emulation lifts black", {.emulation = true}, {0, 0, 0}, {0.0516f, 0.0516f, 0.0516f}},
        {"emulation lowers white",
         {.emulation = true},
         {64, 64, 64},
         {0.93757f, 0.93757f, 0.93757f}},
        {"emulation, contrast model, black",
         {.emulation = true, .model = 100},
         {0, 0, 0},
         {0.055786f, 0.055786f, 0.055786f}},
        {"emulation, contrast model, white",
         {.emulation = true, .model = 100},
         {64, 64, 64},
         {0.93015f, 0.93015f, 0.93015f}},
        {"contrast +0.25", {.contrast = 25.0f}, {16, 48, 32}, {0.16161f, 0.83839f, 0.5f}},
        {"contrast -0.25", {.contrast = -25.0f}, {16, 16, 16}, {0.34702f, 0.34702f, 0.34702f}},
        {"colour density 1", {.density = 100.0f}, {32, 16, 16}, {0.5f, 0.2061875f, 0.2061875f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cell = rendered_lut(c.settings).at(c.cell[0], c.cell[1], c.cell[2]);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(cell[ch], c.expected[ch], 1e-4f) << "channel " << ch;
        }
    }
}

// A stored preset can carry any number: the LUT stays finite and within the tables' bounds.
TEST(FilmPrintLut, OutOfRangeStoredValuesAreBounded) {
    // `same_as` holds the settings that the stored ones must act like. Two rendered LUTs are
    // compared because the scalar model cannot take exposures beyond the tables.
    struct Case {
        const char* name;
        Settings stored;
        Settings same_as;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Exposures beyond 3 stops act like the nearest end. NaN falls back to the default of the
    // field: 0 for exposure, 4 for print density.
    const Case cases[] = {
        {"exposure +5", {.exposure = 5.0f}, {.exposure = 3.0f}},
        {"exposure -5", {.exposure = -5.0f}, {.exposure = -3.0f}},
        {"exposure +5 with emulation",
         {.exposure = 5.0f, .emulation = true},
         {.exposure = 3.0f, .emulation = true}},
        {"exposure -1e6, contrast model",
         {.exposure = -1e6f, .model = 100},
         {.exposure = -3.0f, .model = 100}},
        {"exposure not a number", {.exposure = nan}, {}},
        {"print density not a number",
         {.contrast = 20.0f, .print_density = nan},
         {.contrast = 20.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The difference must be exactly 0, which also rules out NaN cells, as those count as
        // infinite.
        EXPECT_EQ(max_lut_difference(rendered_lut(c.stored), rendered_lut(c.same_as)), 0.0f);
    }
    // No equal setting is expected for these two; the LUT just has to stay within [0, 1]. A NaN
    // texel fails that test too, since its comparisons are false.
    for (const float pd : {0.0f, -2.0f}) {
        SCOPED_TRACE("print density " + std::to_string(pd));
        // The contrast must not be 0 here. At 0 the stretch changes nothing, and print density
        // would have no effect to check.
        const Lut lut = rendered_lut({.contrast = 30.0f, .print_density = pd});
        EXPECT_TRUE(std::all_of(lut.texels.begin(), lut.texels.end(),
                                [](float v) { return v >= 0.0f && v <= 1.0f; }));
    }
}

TEST(FilmPrintKernel, OpacityFollowsTheSettings) {
    struct Case {
        const char* name;
        Settings settings;
        float expected;
    };
    // The expected values fit ln(1 + 500 * s), held to at most 1, where `s` adds the size of
    // exposure / 3, contrast / 100 and density / 100. Exposure 0.01 gives ln(1 + 1.6667) =
    // 0.98083, and a sum of 0.001 gives ln(1.5). Emulation goes straight to 1.
    const Case cases[] = {
        {"neutral", {}, 0.0f},
        {"exposure 0.01", {.exposure = 0.01f}, 0.98083f},
        {"colour density 0.001", {.density = 0.1f}, std::log(1.5f)},
        {"contrast 0.0005 and colour density -0.0005",
         {.contrast = 0.05f, .density = -0.05f},
         std::log(1.5f)},
        {"emulation", {.emulation = true}, 1.0f},
        {"exposure 3", {.exposure = 3.0f}, 1.0f},
        {"exposure -5 from a preset", {.exposure = -5.0f}, 1.0f},
        {"print density and model do not count", {.model = 100, .print_density = 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slider mapping rounds small values to about 1e-7.
        EXPECT_NEAR(FilmPrintKernel::opacity(state_with(c.settings).print_options), c.expected,
                    1e-4f);
    }
}

// OpenCL's linear filter with normalised coordinates and mirrored-repeat addressing.
float mirrored(float s) {
    // Folds any number back into [0, 1]: 1.2 becomes 0.8 and -0.3 becomes 0.3.
    return std::fabs(s - 2.0f * std::rint(0.5f * s));
}

// The eight cells around a colour, mixed by distance, stand in for the device's filter when
// results are checked.
Rgb trilinear(const Lut& lut, Rgb c) {
    int i0[3], i1[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        // Texel centres lie at (i + 0.5) / 65, hence the half subtracted. An input of 0 gives
        // -0.5, so its two neighbours are -1 and 0; the clamp below turns both into cell 0.
        const float u = mirrored(c[a]) * kN - 0.5f;
        const float f = std::floor(u);
        t[a] = u - f;
        i0[a] = std::clamp(static_cast<int>(f), 0, kN - 1);
        i1[a] = std::clamp(static_cast<int>(f) + 1, 0, kN - 1);
    }
    Rgb r{};
    // The three bits of `corner` choose the lower or upper cell for red, green and blue. Corner 5
    // takes the upper red, lower green and upper blue cell with weight t[0] * (1 - t[1]) * t[2].
    // The eight weights add up to 1.
    for (int corner = 0; corner < 8; ++corner) {
        const int x = corner & 1 ? i1[0] : i0[0];
        const int y = corner & 2 ? i1[1] : i0[1];
        const int z = corner & 4 ? i1[2] : i0[2];
        const float w = (corner & 1 ? t[0] : 1 - t[0]) * (corner & 2 ? t[1] : 1 - t[1]) *
                        (corner & 4 ? t[2] : 1 - t[2]);
        const auto cell = lut.at(x, y, z);
        for (int ch = 0; ch < 3; ++ch) {
            r[ch] += w * cell[ch];
        }
    }
    return r;
}

TEST(FilmPrintKernel, NeutralSettingsLeaveEveryTexelExactly) {
    // A width of 33 leaves one texel after two runs of sixteen, so the exact copy is checked on a
    // partial run too.
    for (const auto& [w, h] : {std::pair{4, 4}, std::pair{33, 17}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image image = Image::noise(w, h, 7);
        const auto destination = upload(Image(w, h));
        FilmPrintKernel kernel(queue(), states::Print{}, upload(image), destination, true, "");
        kernel.process();
        // Neutral settings have opacity 0, so nothing of the lookup may be mixed in, not even a
        // rounding error.
        EXPECT_EQ(max_difference(download(destination), image), 0.0f);
    }
}

// Widths of whole and partial runs of the sixteen texels a work-item carries.
TEST(FilmPrintKernel, AppliesTheLutFadedInByTheOpacity) {
    // Exposure 0.01 has an opacity just under 1, so it shows whether the fade is applied. The
    // other two reach 1 and show the lookup alone.
    const Settings cases[] = {
        {.exposure = 0.01f},
        {.exposure = -2.2f, .contrast = 30.0f},
        {.emulation = true, .density = 50.0f},
    };
    for (const Settings& s : cases) {
        // Width 16 is one whole run; 37 is two runs and five texels over.
        for (const auto& [w, h] : {std::pair{16, 16}, std::pair{37, 3}}) {
            SCOPED_TRACE(std::to_string(s.exposure) + ", " + std::to_string(w) + "x" +
                         std::to_string(h));
            // Values from -0.5 to 1.5: components outside [0, 1] look the LUT up mirrored.
            const Image image = Image::ramp(w, h);
            const auto destination = upload(Image(w, h));
            const State state = state_with(s);
            FilmPrintKernel kernel(queue(), state.print_options, upload(image), destination, true,
                                   "");
            kernel.process();
            const Image result = download(destination);
            // Uses the LUT this kernel rendered, not the scalar model, so an error here points to
            // the lookup or the fade. It has to come after `process`, which renders it.
            const Lut lut = read_lut(kernel);
            const float opacity = FilmPrintKernel::opacity(state.print_options);
            float worst = 0.0f;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const Rgb in{image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2)};
                    const Rgb looked_up = trilinear(lut, in);
                    for (int ch = 0; ch < 3; ++ch) {
                        // Fades from the original component, not its mirrored value: an input of
                        // -0.5 looks the LUT up at 0.5 but still starts from -0.5.
                        const float expected = in[ch] + (looked_up[ch] - in[ch]) * opacity;
                        worst = std::max(worst, std::fabs(result.at(x, y, ch) - expected));
                    }
                    EXPECT_EQ(result.at(x, y, 3), image.at(x, y, 3));
                }
            }
            // Wider than the margin on the cells, because a device may filter with coarser weights
            // than the float ones in `trilinear`.
            EXPECT_LT(worst, 2e-3f);
        }
    }
}

// A source of another size is resampled to the destination before the lookup; a constant one
// stays that colour.
TEST(FilmPrintKernel, LooksUpASourceOfAnotherSizeResampled) {
    // Emulation puts the opacity at 1, so the result is the looked-up colour with none of the
    // source mixed in, and one `trilinear` call gives the answer for the whole destination.
    const State state = state_with({.exposure = 1.4f, .emulation = true});
    const Rgb colour{0.3f, 0.6f, 0.9f};
    const auto destination = upload(Image(37, 3));
    FilmPrintKernel kernel(queue(), state.print_options,
                           upload(Image(5, 4, {colour[0], colour[1], colour[2], 0.5f})),
                           destination, true, "");
    kernel.process();
    const Image result = download(destination);
    const Rgb expected = trilinear(read_lut(kernel), colour);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 37; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_NEAR(result.at(x, y, ch), expected[ch], 2e-3f) << x << ", " << y;
            }
            ASSERT_EQ(result.at(x, y, 3), 0.5f);
        }
    }
}

TEST(FilmPrintKernel, AComponentAboveOneLooksUpItsMirrorImage) {
    Image above(1, 1, {1.2f, 0.3f, 0.6f, 1.0f});
    Image mirror(1, 1, {0.8f, 0.3f, 0.6f, 1.0f});
    // The opacity has to be 1 here. With a partial fade the two results would keep some of 1.2 and
    // of 0.8 and differ even when the lookups agree.
    const State state = state_with({.exposure = 1.4f, .emulation = true});
    auto run = [&](const Image& image) {
        const auto destination = upload(Image(1, 1));
        FilmPrintKernel kernel(queue(), state.print_options, upload(image), destination, true, "");
        kernel.process();
        return download(destination);
    };
    // Red is the one compared, as it is the component that differs between the two images.
    EXPECT_NEAR(run(above).at(0, 0, 0), run(mirror).at(0, 0, 0), 1e-5f);
}

// Construction renders nothing; set_state renders at once; a first process renders the state the
// kernel holds.
TEST(FilmPrintKernel, RendersItsLutOnSetStateAndOnTheFirstProcess) {
    const Settings first{.exposure = 2.0f};
    const Settings second{.exposure = -1.0f, .density = 40.0f};
    // Both references come from other kernels, so the kernel under test is still unrendered when
    // it is built below.
    const Lut expected_first = rendered_lut(first);
    const Lut expected_second = rendered_lut(second);

    const auto source = upload(Image(4, 4));
    const auto destination = upload(Image(4, 4));
    // The state goes in through the constructor and `set_state` is not called, so the first
    // `process` has to render from what the constructor kept.
    FilmPrintKernel kernel(queue(), state_with(first).print_options, source, destination, true, "");
    EXPECT_FALSE(kernel.get_profile()->get_print_lut()) << "rendered before its first process";

    kernel.process();
    EXPECT_EQ(max_lut_difference(read_lut(kernel), expected_first), 0.0f);

    kernel.set_state(state_with(second).print_options);
    EXPECT_EQ(max_lut_difference(read_lut(kernel), expected_second), 0.0f);
}

// Chains are built anew for every render: a cube rendered for some settings is taken again for
// them on the same queue, and rendering other settings never overwrites a cube still held. A
// kernel holds no cube before its first render (the identity cube is made only to render from).
TEST(FilmPrintKernel, TakesTheCubeOfEqualSettingsAndNeverOverwritesAHeldOne) {
    const Settings first{.exposure = 1.5f, .contrast = 20.0f};
    const Settings second{.exposure = -2.0f, .density = -30.0f};
    const auto image = upload(Image(4, 4));
    // Gives the texture itself, so the comparisons below ask whether two kernels share one cube,
    // not whether the contents match.
    const auto cube = [](const FilmPrintKernel& kernel) {
        return kernel.get_profile()->get_print_lut()->get_texture();
    };
    FilmPrintKernel held(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    FilmPrintKernel unrendered(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    EXPECT_FALSE(unrendered.get_profile()->get_print_lut());
    held.set_state(state_with(first).print_options);
    // A copy on the host, taken before other kernels render, to show later whether the held cube
    // was written to.
    const Lut first_lut = read_lut(held);

    FilmPrintKernel next(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    next.set_state(state_with(first).print_options);
    EXPECT_EQ(cube(next), cube(held));
    // `next` shares the cube of `held` at this point, so rendering in place would change the
    // picture of `held`. It must move to another texture.
    next.set_state(state_with(second).print_options);
    EXPECT_NE(cube(next), cube(held));
    EXPECT_EQ(max_lut_difference(read_lut(held), first_lut), 0.0f);
    // Shows that the second settings do give another picture; without it, the unchanged cube above
    // would prove little.
    EXPECT_GT(max_lut_difference(read_lut(next), first_lut), 0.01f);

    // Settings no key can hold (NaN) still render.
    State unkeyed = state_with(second);
    unkeyed.print_options.color_density.value = std::numeric_limits<float>::quiet_NaN();
    FilmPrintKernel unkeyed_kernel(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    unkeyed_kernel.set_state(unkeyed.print_options);
    EXPECT_NE(cube(unkeyed_kernel), cube(next));
    // Each renders from the queue's identity cube, which no render writes.
    unrendered.set_state(unkeyed.print_options);
    EXPECT_NE(cube(unrendered), cube(unkeyed_kernel));
    // The two cubes are separate but must match exactly. If the first render had written to the
    // identity cube, the second would start from altered colours and differ.
    EXPECT_EQ(max_lut_difference(read_lut(unrendered), read_lut(unkeyed_kernel)), 0.0f);
}

namespace fs = std::filesystem;

// The cube a new kernel takes for `s`, and whether it rendered it (a cube read from disk is no
// identity cube rendered over).
struct Taken {
    Lut lut;
    bool rendered = false;
};

// Takes a cube the way a newly built chain does, with a new kernel and one `set_state`. The type
// of the LUT object shows its origin: a rendered cube is an identity cube that was rendered over,
// one read from disk is not.
Taken taken_cube(const Settings& s) {
    const auto image = upload(Image(4, 4));
    FilmPrintKernel kernel(queue(), states::Print{}, image, upload(Image(4, 4)), true, "");
    kernel.set_state(state_with(s).print_options);
    const auto& lut = kernel.get_profile()->get_print_lut();
    return {read_lut(kernel), dynamic_cast<const CLut3DIdentity*>(lut.get()) != nullptr};
}

// More settings than the process keeps cubes of, so the next take misses the memory.
void push_out_of_memory(float seed) {
    // Contrast 0 to 8 makes nine different settings, while `seed` sets the exposure so that the
    // calls can differ from each other.
    for (int i = 0; i < 9; ++i) {
        taken_cube({.exposure = seed, .contrast = static_cast<float>(i)});
    }
}

// A new process takes the cube of a look used before from the data root's LUT cache, equal to
// the rendered one; a damaged file is rendered again and replaced, and other settings never
// take it.
TEST(FilmPrintKernel, ReadsTheCubeOfALookUsedBeforeFromDiskUnlessItIsDamaged) {
    // The two looks differ by one step of colour density, so a stored cube chosen by too coarse a
    // match would show.
    const Settings look{.exposure = 0.75f, .contrast = -12.5f, .density = 33.0f};
    const Settings other{.exposure = 0.75f, .contrast = -12.5f, .density = 34.0f};
    const fs::path file =
        impl::FilmPrintKernelProfile::stored_cube_path(queue(), state_with(look).print_options);
    ASSERT_FALSE(file.empty());
    // A file left by an earlier run would be read instead of rendered. Removing one that does not
    // exist is no error.
    fs::remove(file);
    const Lut expected = taken_cube(look).lut;
    // Taken again: a look the user came back to is written.
    taken_cube(look);
    ASSERT_TRUE(fs::exists(file));

    // Without this the next take would come from memory and say nothing about the file.
    push_out_of_memory(-1.0f);
    const Taken stored = taken_cube(look);
    EXPECT_FALSE(stored.rendered);
    EXPECT_EQ(max_lut_difference(stored.lut, expected), 0.0f);
    // These settings have no cube in memory or on disk from this test, so they must be rendered,
    // not served the neighbour's file.
    const Taken changed = taken_cube(other);
    EXPECT_TRUE(changed.rendered);
    EXPECT_GT(max_lut_difference(changed.lut, expected), 1e-3f);

    // The lambdas capture nothing, so they convert to a plain function pointer.
    struct Damage {
        const char* name;
        void (*apply)(const fs::path&);
    };
    const Damage damages[] = {
        {"a texel changed",
         [](const fs::path& file) {
             // Opening for both input and output keeps the contents, where output alone would
             // empty the file. One byte is overwritten and the length stays the same, so a check
             // of the size would not notice this damage.
             std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
             bytes.seekp(-100, std::ios::end);
             bytes.put('\x7f');
         }},
        {"cut short", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
    };
    // Each round uses two seeds, -2 and -3 and then -4 and -5, after the -1 used above.
    float seed = -2.0f;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.apply(file);
        // The good cube may still be in memory, and a take from there would not touch the damaged
        // file. It has to be pushed out first.
        push_out_of_memory(seed--);
        const Taken again = taken_cube(look);
        EXPECT_TRUE(again.rendered);
        EXPECT_EQ(max_lut_difference(again.lut, expected), 0.0f);
        // Taken again from memory, the rendered cube replaces the damaged file.
        taken_cube(look);
        push_out_of_memory(seed--);
        // Reading from disk again proves the file was replaced. It also gives the next round a
        // good file to damage, so the rounds do not depend on each other.
        EXPECT_FALSE(taken_cube(look).rendered);
    }
}

} // namespace
} // namespace morvanta::test
