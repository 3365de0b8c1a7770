// The single-pass film colour kernels on the real device, driven through their host classes from
// a State: each row sets sliders, runs the kernel over a small texture and holds its output to
// the expected texels (the effects' own numbers, or a scalar reference where there are none).
#include "core/states/state.h"
#include "film/effects/expand/film_expand_kernel.h"
#include "film/effects/film_compression/film_compression.h"
#include "film/effects/film_profile/film_normalize_kernel.h"
#include "film/effects/saturation/film_saturation_kernel.h"
#include "film/effects/source_boost/source_boost.h"
#include "film/effects/white_balance/wb_kernel.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/kernels/output_blend_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/curve_parameters.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using morvanta::Kernel;
using morvanta::State;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;
using Pixel = std::array<float, 4>;
using Pixels = std::vector<Pixel>;

// The program cache of these tests lives in the build folder, never in the user's data root.
[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

using morvanta::test::queue;

// Two identical rows of the given pixels.
Texture texture_of(const Pixels& pixels) {
    // Because the row is stored twice, contents() returns twice as many texels as were given.
    // Callers compare against index i modulo the row length.
    TextureDesc desc;
    desc.width = pixels.size();
    desc.height = 2;
    std::vector<float> values;
    for (int row = 0; row < 2; ++row) {
        for (const Pixel& p : pixels) {
            values.insert(values.end(), p.begin(), p.end());
        }
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

Texture empty_like(std::size_t width) {
    TextureDesc desc;
    desc.width = width;
    desc.height = 2;
    return TextureHolder::Make(queue(), desc, nullptr);
}

// Reads the bytes as 32-bit floats, four to a texel. A half-float texture has to be converted to
// rgba32float first, or two of its texels would be taken for one.
Pixels contents(const Texture& texture) {
    std::vector<float> values(texture->get_length() / sizeof(float));
    EXPECT_EQ(texture->get_contents(values.data(), texture->get_length()).code.value(), 0);
    Pixels pixels(values.size() / 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
    }
    return pixels;
}

// Host forms of the white balance, for the rows whose numbers the effect does not give.
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i) {
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
    return r;
}

// The white point's factors in cone space for mapped sliders t and u. The x coordinate comes from
// t, y from a quadratic in x plus the tint, and the result is a reference response divided by this
// white's response. With t = u = 0, x = 0.31271 and y = 0.32902 give responses equal to the
// numerators, so the factors are about 1.
Vec3 wb_balance(double t, double u) {
    // Positive t moves x half as far as negative t: 0.8 gives 0.27271, while -0.8 gives 0.39271.
    const double x = t < 0 ? 0.31271 - t * 0.1 : 0.31271 - t * 0.05;
    const double y = 2.87 * x - 3 * x * x - 0.27509507 + 0.05 * u;
    const Mat3 xyz_to_lms{
        {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
    // The chromaticity becomes XYZ with Y fixed at 1, so dividing by y is needed for X and Z.
    const Vec3 lms = mul(xyz_to_lms, {x / y, 1.0, (1 - x - y) / y});
    return {0.949237 / lms[0], 1.03542 / lms[1], 1.08728 / lms[2]};
}

const Mat3 kLinearToLms{{{0.390405, 0.549941, 0.00892632},
                         {0.0708416, 0.963172, 0.00135775},
                         {0.0231082, 0.128021, 0.936245}}};

// Goes to cone space, scales each response by the balance, comes back to linear RGB and clamps
// there. Alpha passes through unclamped and unscaled.
Pixel white_balanced(const Pixel& p, double t, double u) {
    const Mat3 to_lin{{{2.85847, -1.62879, -0.0248910},
                       {-0.210182, 1.15820, 0.000324281},
                       {-0.0418120, -0.118169, 1.06867}}};
    const Vec3 balance = wb_balance(t, u);
    Vec3 lms = mul(kLinearToLms, {p[0], p[1], p[2]});
    for (int i = 0; i < 3; ++i) {
        lms[i] *= balance[i];
    }
    const Vec3 rgb = mul(to_lin, lms);
    auto c = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return {c(rgb[0]), c(rgb[1]), c(rgb[2]), p[3]};
}

Pixels white_balanced(const Pixels& pixels, double t, double u) {
    Pixels out;
    for (const Pixel& p : pixels) {
        out.push_back(white_balanced(p, t, u));
    }
    return out;
}

// Host forms of the layer blend in the two modes the compression and the expand use, with a
// constant opacity m.
double lum(const Vec3& c) {
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// Shifts the colour to luma l, then pulls it toward its grey if a channel left [0, 1]. The luma
// weights add up to 1, so the shift lands on l exactly. For (0.9, 0.5, 0.1) and l = 0.8 the shift
// of 0.226 gives (1.126, 0.726, 0.326), and scaling around 0.8 by 0.2 / 0.326 gives about (1,
// 0.755, 0.509), whose luma is still 0.8.
Vec3 setlum(Vec3 c, double l) {
    const double d = l - lum(c);
    for (double& v : c) {
        v += d;
    }
    const double cl = lum(c);
    // Both extremes are taken before either correction, so the second branch works with the
    // maximum from before the first. The differences tested below keep a pure grey, where they are
    // 0, from dividing by zero.
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    if (n < 0 && cl - n > 0) {
        for (double& v : c) {
            v = cl + (v - cl) * cl / (cl - n);
        }
    }
    if (x > 1 && x - cl > 0) {
        for (double& v : c) {
            v = cl + (v - cl) * (1 - cl) / (x - cl);
        }
    }
    return c;
}

enum class Mode { normal, luminosity };

// Normal mode composites the overlay at opacity m over a base with its own alpha; luminosity mode
// keeps the base's colour, takes the overlay's luma and leaves the base's alpha alone.
std::array<double, 4> blend(const std::array<double, 4>& base, const Vec3& overlay, Mode mode,
                            double m) {
    const Vec3 b{base[0], base[1], base[2]};
    std::array<double, 4> r{};
    if (mode == Mode::normal) {
        // The alpha of the composite, which the colours are divided by. It is 0 when both the
        // opacity and the base's alpha are 0, and the divisor then becomes a + 1 to avoid dividing
        // by zero.
        const double a = m + base[3] * (1 - m);
        for (int i = 0; i < 3; ++i) {
            r[i] = std::clamp((overlay[i] * m + b[i] * base[3] * (1 - m)) / (a <= 0 ? a + 1 : a),
                              0.0, 1.0);
        }
        r[3] = std::clamp(a, 0.0, 1.0);
    } else {
        const Vec3 l = setlum(b, lum(overlay));
        for (int i = 0; i < 3; ++i) {
            r[i] = b[i] * (1 - m) + l[i] * m;
        }
        r[3] = base[3];
    }
    // The opacity acts a second time, on top of the blend above. For red over its grey of 0.299 at
    // m = 0.5, the first step gives 0.6495 and this one 0.299 + 0.3505 * 0.5 = 0.47425, the value
    // in the saturation row. Dropping this step would change the results at partial opacities.
    for (int i = 0; i < 3; ++i) {
        r[i] = b[i] + (r[i] - b[i]) * std::clamp(m, 0.0, 1.0);
    }
    return r;
}

double smoothstep01(double x) {
    const double t = std::clamp(x, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The film compression on one pixel: tone, threshold, white point and density as the kernel
// receives them.
Pixel compressed(const Pixel& p, double tone, double th, double wp, double density) {
    // Two candidates are blended over the same pixel, one in luminosity and one in normal mode,
    // then mixed by density, and the mix is applied as far as the bump h allows.
    const Vec3 rgb{p[0], p[1], p[2]};
    const double w[3] = {0.2125, 0.7154, 0.0721};
    double l = 0, l2 = 0;
    for (int i = 0; i < 3; ++i) {
        // l measures darkness from clamped channels, so values above 1 count as no darkness. l2 is
        // the plain luma, not clamped, and serves below as the opacity of both blends.
        l += std::clamp(1 - rgb[i], 0.0, 1.0) * w[i];
        l2 += rgb[i] * w[i];
    }
    // A bright pixel has l near 0 and arg near 1. With the default th of 0.27, mu is 1.5271 and
    // point is 0.4729, so white gets exp(-0.5 * 1.1146^2) = 0.537 and h is about 0.556. Darker
    // pixels lower arg, move away from mu and are changed less.
    const double mu = 1.6 - th * th, point = 0.4 + th * th, arg = 1 - 1.5 * l * l;
    const double h = smoothstep01(std::exp(-0.5 * std::pow((arg - mu) / point, 2)));
    Vec3 k{};
    for (int i = 0; i < 3; ++i) {
        // A negative component has no real power: it counts as 0.
        k[i] = std::clamp(rgb[i] * std::pow(std::max(rgb[i], 0.0), 3.5 * tone), 0.0, 1.0);
        // Dividing after the first clamp lets a white point above 1 lower the top: with 1.2, a
        // full channel ends at 0.833. Below 1 it lifts the values, and the clamp catches the
        // overshoot.
        k[i] = std::clamp(k[i] / wp, 0.0, 1.0);
    }
    const std::array<double, 4> base{p[0], p[1], p[2], p[3]};
    // Both blends start from the original pixel, not from each other's result. Density 0 therefore
    // gives the luminosity blend and density 1 the normal one.
    const auto b1 = blend(base, k, Mode::luminosity, l2);
    const auto b2 = blend(base, k, Mode::normal, l2);
    Pixel out{};
    for (int i = 0; i < 3; ++i) {
        const double b = b1[i] + (b2[i] - b1[i]) * density;
        out[i] = static_cast<float>(rgb[i] + (b - rgb[i]) * std::clamp(h, 0.0, 1.0));
    }
    // The output is opaque whatever the input's alpha was, as the rows with alphas from 0 to 1
    // check.
    out[3] = 1.0f;
    return out;
}

template <class F>
Pixels each(const Pixels& pixels, F f) {
    Pixels out;
    for (const Pixel& p : pixels) {
        out.push_back(f(p));
    }
    return out;
}

// Colour is limited to [0, 1] and alpha is copied as it is.
Pixel clamped(const Pixel& p) {
    return {std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f),
            std::clamp(p[2], 0.0f, 1.0f), p[3]};
}

// The source boost's tone curve on a grey, which its colour steps leave grey.
double sigmoid(double x, double sg) {
    return (1 / (2 / (1 + std::exp(-sg)) - 1)) * (2 / (1 + std::exp(-x * sg)) - 1);
}
// Undoes sigmoid for the same sg: with 2.5 an offset of 0.25 becomes about 0.172. The logarithm
// needs x * (2 / (1 + exp(-sg)) - 1) to lie strictly between -1 and 1, so inputs a little above 1
// already have no value.
double inverse_sigmoid(double x, double sg) {
    return -std::log(1 / ((x * (2 / (1 + std::exp(-sg)) - 1)) / 2 + 0.5) - 1) / sg;
}
Pixel grey(float v, float alpha = 1.0f) {
    return {v, v, v, alpha};
}

// The whole source boost on one pixel, the sliders as the kernel receives them (mapped), with
// the developer on.
Pixel boosted(const Pixel& p, double gain, double midtone, double gain_color, double color_boost,
              double exposure) {
    // The gain sets the curve's strength and its sign the direction: positive steepens with
    // sigmoid, negative flattens with the inverse. The curve turns around base, so a midtone of
    // 0.2 puts the fixed point at 0.3.
    const double sg = 5 * gain, base = 0.5 - midtone;
    const Vec3 o{p[0], p[1], p[2]};
    Vec3 rgb{};
    for (int i = 0; i < 3; ++i) {
        const double y = o[i] - base;
        const double curved = std::fabs(sg) < 0.0001 ? y
                              : sg >= 0              ? sigmoid(y, sg)
                                                     : inverse_sigmoid(y, -sg);
        // This clamp comes before the exposure, so the function does not describe a boost with the
        // developer off: there 1.6 at -1 stop gives 0.8, while here it would first be cut to 1 and
        // end at 0.5.
        rgb[i] = std::clamp(curved + base, 0.0, 1.0);
    }
    // The original colour moved to the curved colour's luma. gain_color then mixes from it toward
    // the per-channel curve: 0 keeps the original chroma and 1 takes the curve's.
    const Vec3 toned = setlum(o, lum(rgb));
    for (int i = 0; i < 3; ++i) {
        rgb[i] = toned[i] + (rgb[i] - toned[i]) * gain_color;
    }
    // Splits into luma and two chroma values, so that the colour boost bends the chroma and leaves
    // the luma alone.
    double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    double u = -0.14713 * rgb[0] - 0.28886 * rgb[1] + 0.436 * rgb[2];
    double v = 0.615 * rgb[0] - 0.51499 * rgb[1] - 0.10001 * rgb[2];
    // The small offset keeps a zero boost at 0.00001, under the 0.0001 threshold below, so the
    // curve returns the chroma unchanged.
    const double cb = 5 * color_boost + 0.00001;
    // The positive curve doubles and halves its argument, the inverse one does not.
    auto curve = [cb](double x) {
        if (std::fabs(cb) < 0.0001) {
            return x;
        }
        return cb >= 0 ? sigmoid(2 * x, cb) / 2 : inverse_sigmoid(x, -cb);
    };
    u = curve(u);
    v = curve(v);
    const Vec3 back{y + 1.13983 * v, y - 0.39465 * u - 0.58060 * v, y + 2.03211 * u};
    Pixel out{};
    for (int i = 0; i < 3; ++i) {
        // Exposure is applied last, as a power of two per stop, and the clamp follows it.
        out[i] = static_cast<float>(std::clamp(back[i] * std::exp2(exposure), 0.0, 1.0));
    }
    out[3] = p[3];
    return out;
}

// These settings correspond to boosted(p, -0.3, 0.1, 0.5, 0.2, 0.5): the developer's sliders are
// divided by 100 and the exposure is taken in stops. Tests pair the two by hand, so a change here
// needs the same change in those calls.
void every_boost_slider(State& s) {
    s.input.developer.enabled = true;
    s.input.developer.contrast.value = -30.0f;
    s.input.developer.midtone_point.value = 10.0f;
    s.input.developer.color_contrast.value = 50.0f;
    s.input.developer.color_boost.value = 20.0f;
    s.input.camera.exposure.compensation = 0.5f;
}

// The kernel scales the cone responses of a pixel by the balance the slider ends give.
TEST(WBKernel, ScalesTheConeResponsesByTheBalanceOfTheSliderEnds) {
    struct Case {
        float temperature;
        Vec3 balance;
        double tolerance;
    };
    // The factors are written to three decimals, hence the wider tolerance at the slider ends than
    // at neutral.
    const Case cases[] = {
        {0.0f, {1.0, 1.0, 1.0}, 1e-5},
        {100.0f, {1.080, 1.003, 0.703}, 1e-3},
        {-100.0f, {0.881, 1.045, 1.917}, 1e-3},
    };
    // The colour has to stay inside [0, 1] after the balance, because a clamped channel would
    // spoil the ratios. The cool end takes it furthest, with blue rising from 0.3 to about 0.61
    // and red falling to about 0.10.
    const Pixel grey{0.2f, 0.25f, 0.3f, 1.0f};
    const Vec3 before = mul(kLinearToLms, {grey[0], grey[1], grey[2]});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.temperature);
        State state;
        state.input.wb.temperature.value = c.temperature;
        const Texture source = texture_of({grey});
        const Texture destination = empty_like(1);
        morvanta::WBKernel(queue(), state.input.wb, source, destination, true, "").process();
        const Pixel out = contents(destination)[0];
        const Vec3 after = mul(kLinearToLms, {out[0], out[1], out[2]});
        // The output is taken back to cone space, where the kernel's effect is one factor per
        // response. Dividing by the response before isolates that factor.
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(after[i] / before[i], c.balance[i], c.tolerance) << i;
        }
    }
}

// Every kernel is made with the source and destination textures the row provides.
using Make =
    std::function<std::unique_ptr<Kernel>(const State&, const Texture& source, const Texture&)>;

// What each kernel of the table reads of the state.
template <class K>
auto inputs_of(const State& state) {
    // Picks the part of the state that the kernel's constructor takes. The branches return
    // different types, which works because if constexpr discards the ones that do not apply; an
    // ordinary if would not compile.
    if constexpr (std::is_same_v<K, morvanta::WBKernel>) {
        return state.input.wb;
    } else if constexpr (std::is_same_v<K, morvanta::FilmSaturationKernel>) {
        return state.print_options;
    } else if constexpr (std::is_same_v<K, morvanta::FilmExpandKernel>) {
        return state.expand;
    } else if constexpr (std::is_same_v<K, morvanta::SourceBoost>) {
        return morvanta::source_boost_inputs(state);
    } else {
        // A kernel type without a branch of its own stops the build here instead of silently
        // getting the compression's settings.
        static_assert(std::is_same_v<K, morvanta::FilmCompression>);
        return state.film_compression;
    }
}

// Turns a kernel class into a Make, so one table can hold kernels whose constructors take
// different settings.
template <class K>
Make with_state() {
    return [](const State& state, const Texture& source, const Texture& destination) {
        return std::make_unique<K>(queue(), inputs_of<K>(state), source, destination, true, "");
    };
}

// The state is ignored, as this kernel's only setting is its direction: false goes from the
// Rec.709 curve to the sRGB curve and true the other way.
Make normalize(bool direction) {
    return [direction](const State&, const Texture& source, const Texture& destination) {
        return std::make_unique<morvanta::FilmNormalizeKernel>(queue(), source, destination,
                                                               direction, true, "");
    };
}

// The unprocessed image the output blend fades against.
const Pixels kPlain = {{0.2f, 0.6f, 0.0f, 0.9f}, {1.0f, 0.0f, 0.5f, 0.25f}};
// The alphas differ from those in kPlain, so the blend rows can show that the output's alpha comes
// from the unprocessed image.
const Pixels kProcessed = {{0.8f, 0.2f, 0.4f, 0.3f}, {0.0f, 1.0f, 0.5f, 1.0f}};

// Make passes just a source and a destination, so the third texture, the unprocessed image, is
// created here for each kernel.
Make output_blend() {
    return [](const State& state, const Texture& source, const Texture& destination) {
        return std::make_unique<morvanta::OutputBlendKernel>(
            queue(), state.output, texture_of(kPlain), source, destination, true, "");
    };
}

// One row of the table. An empty edit leaves the state at its defaults, and expected holds a
// single row of texels, which the test compares with both rows of the output.
struct Case {
    const char* name;
    Make make;
    std::function<void(State&)> edit;
    Pixels input;
    Pixels expected;
    float tolerance;
};

// kCases computes expected texels from these arrays while it is itself being initialized.
// Namespace-scope objects in one source file are initialized in order of definition, so the arrays
// must stay above it. This one has a channel above 1 and one below 0 to exercise the clamp.
const Pixels kWbInput = {{0.5f, 0.5f, 0.5f, 0.25f},
                         {0.9f, 0.4f, 0.1f, 1.0f},
                         {1.2f, -0.1f, 0.3f, 0.5f},
                         {0.2f, 0.3f, 0.95f, 0.0f}};

// Starts with one texel below, inside and above the range at once, followed by an ordinary colour,
// black and white, each with its own alpha.
const Pixels kRamp = {{-0.1f, 0.5f, 1.3f, 0.5f},
                      {0.2f, 0.6f, 0.9f, 1.0f},
                      {0.0f, 0.0f, 0.0f, 0.25f},
                      {1.0f, 1.0f, 1.0f, 0.0f}};
const Pixels kColours = {{0.7f, 0.4f, 0.2f, 0.5f},
                         {0.2f, 0.5f, 0.8f, 1.0f},
                         {0.9f, 0.1f, 0.6f, 0.25f},
                         {0.35f, 0.3f, 0.3f, 0.0f}};
const Pixels kLevels = {grey(0.1f), grey(0.2f), grey(0.5f), grey(0.95f)};
// Mostly highlights, where the compression acts strongest, plus black, white and a negative red
// that exercises the power's lower limit.
const Pixels kBright = {{0.95f, 0.9f, 0.85f, 0.3f}, {0.6f, 0.5f, 0.4f, 1.0f},
                        {-0.2f, 0.5f, 0.9f, 1.0f},  {1.0f, 1.0f, 1.0f, 0.5f},
                        {0.0f, 0.0f, 0.0f, 0.2f},   {0.8f, 0.3f, 0.9f, 1.0f},
                        {0.98f, 0.7f, 0.2f, 0.0f}};

// Expected texels are literal numbers where they can be worked out by hand and scalar references
// elsewhere. The references take mapped sliders, not the raw ones: a white balance slider of 100
// is passed as 0.8 and a tint of -50 as -0.4, while the boost sliders are divided by 100.
const Case kCases[] = {
    {"normalize 709 to sRGB",
     normalize(false),
     {},
     {{0.0f, 0.05f, 0.1f, 0.5f}, {0.5f, 1.0f, 1.2f, 0.25f}},
     {{0.0f, 0.106802f, 0.161811f, 0.5f}, {0.546458f, 1.0f, 1.176644f, 0.25f}},
     1e-4f},
    {"normalize sRGB to 709",
     normalize(true),
     {},
     {{0.0f, 0.05f, 0.1f, 0.5f}, {0.5f, 1.0f, 1.2f, 0.25f}},
     {{0.0f, 0.02904f, 0.068833f, 0.5f}, {0.455882f, 1.0f, 1.227254f, 0.25f}},
     1e-4f},
    {"white balance neutral",
     with_state<morvanta::WBKernel>(),
     {},
     kWbInput,
     white_balanced(kWbInput, 0.0, 0.0),
     1e-4f},
    {"white balance warm", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.temperature.value = 100.0f; }, kWbInput,
     white_balanced(kWbInput, 0.8, 0.0), 1e-4f},
    {"white balance cool", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.temperature.value = -100.0f; }, kWbInput,
     white_balanced(kWbInput, -0.8, 0.0), 1e-4f},
    {"white balance tint", with_state<morvanta::WBKernel>(),
     [](State& s) { s.input.wb.tint.value = -50.0f; }, kWbInput,
     white_balanced(kWbInput, 0.0, -0.4), 1e-4f},
    {"saturation 100 keeps the colour, alpha 1",
     with_state<morvanta::FilmSaturationKernel>(),
     {},
     {{1.0f, 0.0f, 0.0f, 0.5f}, {0.2f, 0.6f, 0.9f, 0.0f}},
     {{1.0f, 0.0f, 0.0f, 1.0f}, {0.2f, 0.6f, 0.9f, 1.0f}},
     1e-5f},
    {"saturation 50 on red",
     with_state<morvanta::FilmSaturationKernel>(),
     [](State& s) { s.print_options.saturation.value = 50.0f; },
     {{1.0f, 0.0f, 0.0f, 0.5f}},
     {{0.47425f, 0.22425f, 0.22425f, 1.0f}},
     1e-5f},
    {"saturation 0 is the grey",
     with_state<morvanta::FilmSaturationKernel>(),
     [](State& s) { s.print_options.saturation.value = 0.0f; },
     {{0.2f, 0.6f, 0.9f, 0.5f}},
     {grey(0.299f * 0.2f + 0.587f * 0.6f + 0.114f * 0.9f)},
     1e-5f},
    {"expand defaults clamp",
     with_state<morvanta::FilmExpandKernel>(),
     {},
     kRamp,
     each(kRamp, clamped),
     1e-6f},
    {"expand 10 to 90",
     with_state<morvanta::FilmExpandKernel>(),
     [](State& s) {
         // The points are percentages, so the expand is (x - 0.1) / 0.8: 0.1 gives 0, 0.2 gives
         // 0.125, and 0.95 gives 1.0625, which is clamped to 1. A black of -20 alone gives (0 +
         // 0.2) / 1.2 for a black input.
         s.expand.blacks.value = 10.0f;
         s.expand.whites.value = 90.0f;
     },
     kLevels,
     {grey(0.0f), grey(0.125f), grey(0.5f), grey(1.0f)},
     1e-5f},
    {"expand 10 to 90 at impact 0.5",
     with_state<morvanta::FilmExpandKernel>(),
     [](State& s) {
         // The impact counts twice, as in blend(): 0.2 expands to 0.125, half the way there is
         // 0.1625, and half the way to that is 0.18125.
         s.expand.blacks.value = 10.0f;
         s.expand.whites.value = 90.0f;
         s.expand.value.impact = 0.5f;
     },
     {grey(0.2f)},
     {grey(0.18125f)},
     1e-5f},
    {"expand with a negative black lifts the blacks",
     with_state<morvanta::FilmExpandKernel>(),
     [](State& s) { s.expand.blacks.value = -20.0f; },
     {grey(0.0f)},
     {grey(0.2f / 1.2f)},
     1e-5f},
    {"expand with equal points is a step",
     with_state<morvanta::FilmExpandKernel>(),
     [](State& s) {
         // With both points at 0.3 the range has no width to divide by. The expected result is a
         // step, and an input equal to the point belongs to the upper side.
         s.expand.blacks.value = 30.0f;
         s.expand.whites.value = 30.0f;
     },
     {grey(0.2f), grey(0.3f), grey(0.5f)},
     {grey(0.0f), grey(1.0f), grey(1.0f)},
     1e-6f},
    {"expand in luminosity keeps the hue",
     with_state<morvanta::FilmExpandKernel>(),
     [](State& s) {
         // Mode 1 is the luminosity blend: only the luma of the expanded colour is used.
         s.expand.blacks.value = 10.0f;
         s.expand.whites.value = 90.0f;
         s.expand.value.mode = 1;
     },
     {{0.6f, 0.4f, 0.3f, 0.75f}},
     {[] {
         // The second colour is the first one expanded, for example (0.6 - 0.1) / 0.8 = 0.625. Its
         // luma is 0.4355 against 0.4484 before, so each channel drops by about 0.013 and nothing
         // is clipped.
         const Vec3 r = setlum({0.6, 0.4, 0.3}, lum({0.625, 0.375, 0.25}));
         return Pixel{float(r[0]), float(r[1]), float(r[2]), 0.75f};
     }()},
     1e-5f},
    {"source boost off is a clamp",
     with_state<morvanta::SourceBoost>(),
     {},
     kRamp,
     each(kRamp, clamped),
     1e-6f},
    {"source boost neutral developer", with_state<morvanta::SourceBoost>(),
     [](State& s) { s.input.developer.enabled = true; }, kRamp, each(kRamp, clamped), 1e-4f},
    {"source boost +1 stop",
     with_state<morvanta::SourceBoost>(),
     [](State& s) { s.input.camera.exposure.compensation = 1.0f; },
     {{0.2f, 0.45f, 0.6f, 0.5f}},
     {{0.4f, 0.9f, 1.0f, 0.5f}},
     1e-6f},
    {"source boost -1 stop",
     with_state<morvanta::SourceBoost>(),
     [](State& s) { s.input.camera.exposure.compensation = -1.0f; },
     {{0.2f, 0.45f, 1.6f, 0.5f}},
     {{0.1f, 0.225f, 0.8f, 0.5f}},
     1e-6f},
    {"source boost contrast steepens around the midtone",
     with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // Contrast 50 becomes a strength of 5 * 0.5 = 2.5. Grey 0.5 is the fixed point, 0.75
         // rises to about 0.857 and 0.25 falls to about 0.143.
         s.input.developer.enabled = true;
         s.input.developer.contrast.value = 50.0f;
     },
     {grey(0.25f), grey(0.5f), grey(0.75f)},
     {grey(float(sigmoid(-0.25, 2.5) + 0.5)), grey(0.5f), grey(float(sigmoid(0.25, 2.5) + 0.5))},
     1e-4f},
    {"source boost negative contrast flattens",
     with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // The same strength through the inverse curve brings the greys closer together: 0.75
         // falls to about 0.672 and 0.25 rises to about 0.328.
         s.input.developer.enabled = true;
         s.input.developer.contrast.value = -50.0f;
     },
     {grey(0.25f), grey(0.75f)},
     {grey(float(inverse_sigmoid(-0.25, 2.5) + 0.5)),
      grey(float(inverse_sigmoid(0.25, 2.5) + 0.5))},
     1e-4f},
    {"source boost moved midtone",
     with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // The fixed point moves to 0.5 - 0.2 = 0.3, so grey 0.3 must come back unchanged and 0.5
         // is an offset of 0.2 above it, ending near 0.589.
         s.input.developer.enabled = true;
         s.input.developer.contrast.value = 50.0f;
         s.input.developer.midtone_point.value = 20.0f;
     },
     {grey(0.3f), grey(0.5f)},
     {grey(0.3f), grey(float(sigmoid(0.2, 2.5) + 0.3))},
     1e-4f},
    {"source boost colour contrast 0 keeps the uncurved chroma",
     with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // With a colour contrast of 0 the tone curve contributes its luma alone, and the chroma
         // stays that of the original.
         s.input.developer.enabled = true;
         s.input.developer.contrast.value = 40.0f;
         s.input.developer.color_contrast.value = 0.0f;
     },
     kColours, each(kColours, [](const Pixel& p) { return boosted(p, 0.4, 0.0, 0.0, 0.0, 0.0); }),
     1e-4f},
    {"source boost positive colour boost", with_state<morvanta::SourceBoost>(),
     [](State& s) {
         s.input.developer.enabled = true;
         s.input.developer.color_boost.value = 40.0f;
     },
     kColours, each(kColours, [](const Pixel& p) { return boosted(p, 0.0, 0.0, 1.0, 0.4, 0.0); }),
     1e-4f},
    {"source boost negative colour boost", with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // A negative boost takes the inverse curve, which is applied to the chroma itself without
         // the doubling.
         s.input.developer.enabled = true;
         s.input.developer.color_boost.value = -60.0f;
     },
     kColours, each(kColours, [](const Pixel& p) { return boosted(p, 0.0, 0.0, 1.0, -0.6, 0.0); }),
     1e-4f},
    {"source boost every slider", with_state<morvanta::SourceBoost>(), every_boost_slider, kColours,
     each(kColours, [](const Pixel& p) { return boosted(p, -0.3, 0.1, 0.5, 0.2, 0.5); }), 1e-4f},
    {"film compression defaults, alpha 1",
     with_state<morvanta::FilmCompression>(),
     {},
     kBright,
     each(kBright, [](const Pixel& p) { return compressed(p, 0.6, 0.27, 1.0, 0.5); }),
     1e-4f},
    {"film compression without tone, colour kept", with_state<morvanta::FilmCompression>(),
     [](State& s) {
         // Zero impact makes the exponent 0, so each channel enters unbent and is only divided by
         // the white point of 0.8. A density of 100 leaves just the normal blend.
         s.film_compression.impact.value = 0.0f;
         s.film_compression.white_point.value = 80.0f;
         s.film_compression.color_density.value = 100.0f;
     },
     kBright, each(kBright, [](const Pixel& p) { return compressed(p, 0.0, 0.27, 0.8, 1.0); }),
     1e-4f},
    // White meets the bump at exp(-0.5 (0.6 / 0.4)^2) = 0.32465 with no threshold, so
    // h = smoothstep(0.32465) = 0.24776 of the way to 1 / 1.2; black is left black.
    {"film compression of white and black by the bump's own numbers",
     with_state<morvanta::FilmCompression>(),
     [](State& s) {
         // White has a luma of 1, so both blends run at full opacity and give 1 / 1.2 = 0.8333.
         // Moving 0.24776 of the way there from 1 gives 1 - 0.16667 * 0.24776 = 0.958706.
         s.film_compression.range.value = 0.0f;
         s.film_compression.white_point.value = 120.0f;
     },
     {{1.0f, 1.0f, 1.0f, 0.3f}, {0.0f, 0.0f, 0.0f, 0.6f}},
     {{0.958706f, 0.958706f, 0.958706f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
     1e-5f},
    {"film compression full tone, luminance only", with_state<morvanta::FilmCompression>(),
     [](State& s) {
         // Tone 1 raises each channel to the power 1 + 3.5 = 4.5. A range of 100 reaches the
         // reference as 0.9, and density 0 leaves the luminosity blend alone.
         s.film_compression.impact.value = 100.0f;
         s.film_compression.range.value = 100.0f;
         s.film_compression.color_density.value = 0.0f;
     },
     kBright, each(kBright, [](const Pixel& p) { return compressed(p, 1.0, 0.9, 1.0, 0.0); }),
     1e-4f},
    // Past the inverse curve's range the logarithm has no value: the curve saturates instead.
    {"source boost inverse curve beyond its range",
     with_state<morvanta::SourceBoost>(),
     [](State& s) {
         // The midtone of 50 puts the fixed point at 0, so the greys enter the curve as they are.
         // At strength 5 the scale is about 0.987, and 1.2 would need the logarithm of a negative
         // number. The expected output is full white.
         s.input.developer.enabled = true;
         s.input.developer.contrast.value = -100.0f;
         s.input.developer.midtone_point.value = 50.0f;
     },
     {grey(1.2f), grey(3.0f)},
     {grey(1.0f), grey(1.0f)},
     1e-5f},
    {"output blend opacity 100",
     output_blend(),
     {},
     kProcessed,
     {{0.8f, 0.2f, 0.4f, 0.9f}, {0.0f, 1.0f, 0.5f, 0.25f}},
     1e-6f},
    {"output blend opacity 50",
     output_blend(),
     [](State& s) { s.output.opacity.value = 50.0f; },
     kProcessed,
     {{0.5f, 0.4f, 0.2f, 0.9f}, {0.5f, 0.5f, 0.5f, 0.25f}},
     1e-6f},
    {"output blend opacity 0", output_blend(), [](State& s) { s.output.opacity.value = 0.0f; },
     kProcessed, kPlain, 1e-6f},
};

TEST(FilmKernels, MatchTheExpectedTexels) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        State state;
        // Calling an empty std::function throws, so rows without an edit must be skipped here.
        if (c.edit) {
            c.edit(state);
        }
        const Texture source = texture_of(c.input);
        const Texture destination = empty_like(c.input.size());
        auto kernel = c.make(state, source, destination);
        kernel->process();
        const Pixels out = contents(destination);
        // The output has two rows. A failed size check ends the whole test, since the indexing
        // below would be unsound, while a wrong texel is only recorded and the remaining rows
        // still run.
        ASSERT_EQ(out.size(), 2 * c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Pixel& expected = c.expected[i % c.expected.size()];
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(out[i][ch], expected[ch], c.tolerance)
                    << "texel " << i << " channel " << ch;
            }
        }
    }
}

// The normalize curves on one pixel; direction false: Rec.709-encoded to sRGB-encoded.
Pixel normalized(const Pixel& p, bool direction) {
    // Starting from a copy carries the alpha over. Negative values take the linear part of both
    // curves, so no power of a negative number arises.
    Pixel out = p;
    for (int i = 0; i < 3; ++i) {
        const double x = p[i];
        if (direction) {
            // Encodes with the Rec.709 curve, then decodes with the sRGB one. An input of 0.05
            // becomes 0.18645 and then 0.02904, as in the table above.
            const double c = x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
            out[i] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        } else {
            // The reverse pairing: 0.05 is in the linear part, becomes 0.05 / 4.5 = 0.01111, and
            // the sRGB curve encodes that as 0.1068.
            const double c = x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, 1 / 0.45);
            out[i] = static_cast<float>(c <= 0.0031308 ? 12.92 * c
                                                       : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
        }
    }
    return out;
}

// The point-wise kernels carry runs of texels per work-item, with a direct path for rgba32float
// on both sides: a row of 37 texels has two whole runs and a tail of 5, and every format pairing
// takes the direct path or the texel-by-texel one. Texels far outside [0, 1] or tiny (float only)
// send their run down the powers' tested forms.
TEST(FilmKernels, WideRowsMatchTheReferenceInEveryFormatAndAtTheTail) {
    using Format = TextureDesc::PixelFormat;
    constexpr std::size_t kWidth = 37;
    constexpr std::size_t kHeight = 3;
    const auto make = [](Format format, const float* values) {
        TextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.pixel_format = format;
        return TextureHolder::Make(queue(), desc, values);
    };
    // Multiples of 1/32 from -0.25 to 1.22 (exact in half floats), a few outliers in float.
    std::vector<float> values(kWidth * kHeight * 4);
    // 7 and 47 share no factor, so the residues run through 0 to 46 before repeating. Neighbouring
    // channels and texels get different values, and a shifted or swapped texel would show.
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>((i * 7) % 47) / 32.0f - 0.25f;
    }
    const Texture plain = make(Format::rgba32float, values.data());
    // The compression of a colour far above 1 is lost in rounding (its luma weighs the blends), so
    // only the normalize meets a far value.
    const auto outliers = [&](float far) {
        // Works on a copy, so the plain values stay usable for the half-float pairings. The three
        // changes fall in different runs: green of texel 5 and blue of texel 20 in the first row's
        // two whole runs, and red of texel 33 in the second row's tail.
        std::vector<float> with = values;
        with[4 * 5 + 1] = far;
        with[4 * 20 + 2] = 1.0e-20f;
        with[4 * (kWidth + 33)] = 200.0f;
        return make(Format::rgba32float, with.data());
    };
    // Half textures are filled and read back through the pass kernel, which converts.
    const auto as_format = [&](const Texture& texture, Format format) {
        // A texture already in the wanted format is returned as it is, not copied, so the float
        // pairing adds no pass of its own.
        if (texture->get_desc().pixel_format == format) {
            return texture;
        }
        const Texture copy = make(format, nullptr);
        morvanta::PassKernel(queue(), texture, copy, true, "").process();
        return copy;
    };

    struct Kernels {
        const char* name;
        Make make;
        std::function<Pixel(const Pixel&)> reference;
        float far;
    };
    const Kernels kernels[] = {
        {"normalize 709 to sRGB", normalize(false),
         [](const Pixel& p) { return normalized(p, false); }, 3.0e10f},
        {"normalize sRGB to 709", normalize(true),
         [](const Pixel& p) { return normalized(p, true); }, 3.0e10f},
        {"film compression defaults", with_state<morvanta::FilmCompression>(),
         [](const Pixel& p) { return compressed(p, 0.6, 0.27, 1.0, 0.5); }, 1.5f},
    };
    // Outliers are limited to the float pairing: a half float ends at 65504 and would also lose
    // 1e-20. A half-float destination gets the wider tolerance because its steps reach about 0.001
    // just above 1.
    const struct {
        Format source;
        Format destination;
        bool outliers;
        double tolerance;
    } formats[] = {
        // Drivers without fused multiply-adds round the compression's curves up to about 3e-5
        // from the reference.
        {Format::rgba32float, Format::rgba32float, true, 4e-5},
        {Format::rgba16float, Format::rgba32float, false, 4e-5},
        {Format::rgba32float, Format::rgba16float, false, 2e-3},
    };
    for (const Kernels& k : kernels) {
        for (const auto& f : formats) {
            SCOPED_TRACE(std::string(k.name) + ", formats " +
                         std::to_string(static_cast<int>(f.source)) + " to " +
                         std::to_string(static_cast<int>(f.destination)));
            const Texture source = as_format(f.outliers ? outliers(k.far) : plain, f.source);
            const Texture destination = make(f.destination, nullptr);
            k.make(State{}, source, destination)->process();
            // The reference is fed what the source texture really holds, read back after any
            // conversion, not the array it was filled from.
            const Pixels in = contents(as_format(source, Format::rgba32float));
            const Pixels out = contents(as_format(destination, Format::rgba32float));
            ASSERT_EQ(out.size(), kWidth * kHeight);
            for (std::size_t i = 0; i < out.size(); ++i) {
                const Pixel expected = k.reference(in[i]);
                for (int ch = 0; ch < 4; ++ch) {
                    // The tolerance is absolute up to a magnitude of 1 and relative above it. An
                    // absolute 4e-5 could not hold for an input of 3e10, where single floats lie
                    // much further apart.
                    EXPECT_NEAR(out[i][ch], expected[ch],
                                f.tolerance * std::max(1.0, std::fabs(double(expected[ch]))))
                        << "texel " << i % kWidth << " row " << i / kWidth << " channel " << ch;
                }
            }
        }
    }
}

// A source of another size is read as the pass kernel resamples it, on the direct rows' width as
// on the tail: the kernel on it gives what the kernel gives on the pass kernel's copy.
TEST(FilmKernels, ASourceOfAnotherSizeIsResampledFirst) {
    const auto make = [](std::size_t width, std::size_t height, const float* values) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        return TextureHolder::Make(queue(), desc, values);
    };
    // 13 by 2 texels against a destination of 37 by 3, so both directions have to be resampled.
    std::vector<float> values(13 * 2 * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>((i * 5) % 23) / 16.0f - 0.1f;
    }
    const Texture small = make(13, 2, values.data());
    const Texture copy = make(37, 3, nullptr);
    // This copy has the destination's size already, so the second run below needs no resampling
    // and serves as the reference.
    morvanta::PassKernel(queue(), small, copy, true, "").process();
    const struct {
        const char* name;
        Make make;
    } kernels[] = {
        {"normalize 709 to sRGB", normalize(false)},
        {"normalize sRGB to 709", normalize(true)},
        {"film compression defaults", with_state<morvanta::FilmCompression>()},
    };
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.name);
        const Texture resampled = make(37, 3, nullptr);
        const Texture direct = make(37, 3, nullptr);
        // Here the kernel meets the small source itself. The next run reads the pass kernel's
        // copy, and the two must agree.
        k.make(State{}, small, resampled)->process();
        k.make(State{}, copy, direct)->process();
        const Pixels expected = contents(direct);
        const Pixels out = contents(resampled);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            for (int ch = 0; ch < 4; ++ch) {
                // The kernel is compared with itself and not with a scalar reference, so device
                // rounding largely cancels and the limit can be much tighter than in the tests
                // above.
                EXPECT_NEAR(out[i][ch], expected[i][ch], 1e-6f)
                    << "texel " << i % 37 << " row " << i / 37 << " channel " << ch;
            }
        }
    }
}

// The chain hands a new look over with set_state: the copy is replaced, and nothing runs until
// the next process.
TEST(FilmKernels, SetStateReplacesTheCopyWithoutDispatching) {
    State warm;
    warm.input.wb.temperature.value = 100.0f;
    const Texture source = texture_of(kWbInput);
    // The kernel clamps its colours to [0, 1], so -3 cannot come from a run. If the destination
    // still holds it, nothing was dispatched.
    const Pixels sentinel(kWbInput.size(), Pixel{-3.0f, -3.0f, -3.0f, -3.0f});
    const Texture destination = texture_of(sentinel);
    morvanta::WBKernel kernel(queue(), warm.input.wb, source, destination, true, "");

    // The kernel was built with a warm balance and now gets the default one. The neutral result
    // expected below would not match if the old copy were still in use.
    kernel.set_state(morvanta::states::WhiteBalance{});
    EXPECT_EQ(contents(destination), contents(texture_of(sentinel)));

    kernel.process();
    const Pixels expected = white_balanced(kWbInput, 0.0, 0.0);
    const Pixels out = contents(destination);
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(out[i][ch], expected[i % expected.size()][ch], 1e-4f);
        }
    }
}

// One image is never bound as two arguments: an unprocessed image that is also the destination
// is read through a copy, on a one-row image as on any other.
TEST(OutputBlend, ReadsAnUnprocessedImageThatIsTheDestinationThroughACopy) {
    State faded;
    faded.output.opacity.value = 30.0f;
    // Unlike texture_of, this makes a single row.
    const auto one_row = [](const Pixels& pixels) {
        TextureDesc desc;
        desc.width = pixels.size();
        desc.height = 1;
        std::vector<float> values;
        for (const Pixel& p : pixels) {
            values.insert(values.end(), p.begin(), p.end());
        }
        return TextureHolder::Make(queue(), desc, values.data());
    };
    const Texture processed = one_row(kProcessed);
    const Texture plain = one_row(kPlain);
    // The same texture is passed as the unprocessed image and as the destination.
    morvanta::OutputBlendKernel kernel(queue(), faded.output, plain, processed, plain, true, "");
    kernel.process();
    const Pixels out = contents(plain);
    ASSERT_EQ(out.size(), kPlain.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            // The expected value uses the constant pixels, as the texture that held them has been
            // overwritten by the output.
            EXPECT_NEAR(out[i][ch], kPlain[i][ch] + (kProcessed[i][ch] - kPlain[i][ch]) * 0.3f,
                        1e-6f)
                << "texel " << i << " channel " << ch;
        }
        EXPECT_EQ(out[i][3], kPlain[i][3]) << "texel " << i;
    }
}

TEST(OutputBlend, WithoutAnUnprocessedImageFailsWithItsName) {
    const Texture source = texture_of(kProcessed);
    const Texture destination = empty_like(kProcessed.size());
    // The constructor accepts a null unprocessed image; the error is due only when process() runs.
    morvanta::OutputBlendKernel kernel(queue(), morvanta::states::Output{}, nullptr, source,
                                       destination, true, "");
    try {
        kernel.process();
        // Reached only if process() returns normally, which would mean that the missing texture
        // went unnoticed.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Kernel kernel_morvanta_output_blend has no unprocessed texture");
    }
}

// Rows wider than the texels one work-item takes, ending in a part run, as rgba32float (read
// directly) and rgba16float (through the format's conversion). Values are exact in both.
Pixels wide_row(int width, int seed) {
    Pixels pixels;
    for (int x = 0; x < width; ++x) {
        const auto at = [&](int channel) {
            // The remainder is taken before 16 is subtracted, so values run from -0.25 to 95 / 64
            // = 1.484 in steps of 1/64, small enough in number of digits for a half float. A
            // different seed shifts the pattern, which keeps the processed and unprocessed rows
            // apart.
            return static_cast<float>((x * 37 + seed * 11 + channel * 23) % 112 - 16) / 64.0f;
        };
        // Alpha alone is limited to [0, 1]; the colours keep their values outside it.
        pixels.push_back({at(0), at(1), at(2), std::clamp(at(3), 0.0f, 1.0f)});
    }
    return pixels;
}

Texture wide_texture(const Pixels& pixels, TextureDesc::PixelFormat format) {
    TextureDesc desc;
    desc.width = pixels.size();
    desc.height = 3;
    desc.pixel_format = format;
    std::vector<float> values;
    // Both arrays are filled, and the format decides which is uploaded. The data must match the
    // texture's texel size, so floats may not be passed for a half-float texture.
    std::vector<_Float16> halves;
    for (int row = 0; row < 3; ++row) {
        for (const Pixel& p : pixels) {
            values.insert(values.end(), p.begin(), p.end());
            halves.insert(halves.end(), p.begin(), p.end());
        }
    }
    if (format == TextureDesc::PixelFormat::rgba16float) {
        return TextureHolder::Make(queue(), desc, halves.data());
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

TEST(FilmKernels, WideRowsOfEitherFloatFormatMatchTheReference) {
    const Pixels input = wide_row(21, 1);
    const Pixels plain = wide_row(21, 2);
    const auto as4 = [](const Pixel& p) { return std::array<double, 4>{p[0], p[1], p[2], p[3]}; };
    // The expected function also gets the unprocessed pixel, which the output blend needs and the
    // other rows ignore.
    struct Row {
        const char* name;
        Make make;
        std::function<void(State&)> edit;
        std::function<Pixel(const Pixel& p, const Pixel& plain)> expected;
    };
    for (const auto format :
         {TextureDesc::PixelFormat::rgba32float, TextureDesc::PixelFormat::rgba16float}) {
        const Texture source = wide_texture(input, format);
        const Texture unprocessed = wide_texture(plain, format);
        // The table is built anew for each format because the output blend's lambda captures the
        // unprocessed texture of the current pass of the loop.
        const Row rows[] = {
            {"source boost every slider", with_state<morvanta::SourceBoost>(), every_boost_slider,
             [](const Pixel& p, const Pixel&) { return boosted(p, -0.3, 0.1, 0.5, 0.2, 0.5); }},
            {"source boost contrast and negative colour boost", with_state<morvanta::SourceBoost>(),
             [](State& s) {
                 s.input.developer.enabled = true;
                 s.input.developer.contrast.value = 40.0f;
                 s.input.developer.color_boost.value = -60.0f;
             },
             [](const Pixel& p, const Pixel&) { return boosted(p, 0.4, 0.0, 1.0, -0.6, 0.0); }},
            {"source boost developer off",
             with_state<morvanta::SourceBoost>(),
             {},
             [](const Pixel& p, const Pixel&) { return clamped(p); }},
            {"output blend opacity 30",
             [&](const State& state, const Texture& in, const Texture& out) {
                 return std::make_unique<morvanta::OutputBlendKernel>(
                     queue(), state.output, unprocessed, in, out, true, "");
             },
             [](State& s) { s.output.opacity.value = 30.0f; },
             [](const Pixel& p, const Pixel& q) {
                 // Moves 0.3 of the way from the unprocessed colour to the processed one and keeps
                 // the unprocessed alpha.
                 return Pixel{q[0] + (p[0] - q[0]) * 0.3f, q[1] + (p[1] - q[1]) * 0.3f,
                              q[2] + (p[2] - q[2]) * 0.3f, q[3]};
             }},
            {"white balance cool and tinted", with_state<morvanta::WBKernel>(),
             [](State& s) {
                 s.input.wb.temperature.value = -100.0f;
                 s.input.wb.tint.value = -50.0f;
             },
             [](const Pixel& p, const Pixel&) { return white_balanced(p, -0.8, -0.4); }},
            {"saturation 50", with_state<morvanta::FilmSaturationKernel>(),
             [](State& s) { s.print_options.saturation.value = 50.0f; },
             [](const Pixel& p, const Pixel&) {
                 // The pixel's opaque grey is the base and the colour is laid over it at 0.5, so a
                 // lower saturation shows more grey. The result's alpha is always 1.
                 const double y = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                 const auto r = blend({y, y, y, 1.0}, {p[0], p[1], p[2]}, Mode::normal, 0.5);
                 return Pixel{float(r[0]), float(r[1]), float(r[2]), 1.0f};
             }},
            {"expand 10 to 90 in luminosity at impact 0.7",
             with_state<morvanta::FilmExpandKernel>(),
             [](State& s) {
                 s.expand.blacks.value = 10.0f;
                 s.expand.whites.value = 90.0f;
                 s.expand.value.mode = 1;
                 s.expand.value.impact = 0.7f;
             },
             [&](const Pixel& p, const Pixel&) {
                 // The plain expand gives the overlay, and the luminosity blend then uses its
                 // luma. As the impact of 0.7 acts twice, the result lies 0.49 of the way to the
                 // full effect.
                 Vec3 expanded{};
                 for (int i = 0; i < 3; ++i) {
                     expanded[i] = std::clamp((p[i] - 0.1) / 0.8, 0.0, 1.0);
                 }
                 const auto r = blend(as4(p), expanded, Mode::luminosity, 0.7);
                 return Pixel{float(r[0]), float(r[1]), float(r[2]), p[3]};
             }},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (format == TextureDesc::PixelFormat::rgba16float
                                                      ? ", rgba16float"
                                                      : ", rgba32float"));
            State state;
            if (row.edit) {
                row.edit(state);
            }
            // The destination is rgba32float for both source formats, so contents() can read it
            // without a conversion.
            const Texture destination =
                wide_texture(Pixels(input.size()), TextureDesc::PixelFormat::rgba32float);
            row.make(state, source, destination)->process();
            const Pixels out = contents(destination);
            ASSERT_EQ(out.size(), 3 * input.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Source and output hold three copies of one row, so the index wraps at the row
                // length.
                const Pixel expected =
                    row.expected(input[i % input.size()], plain[i % input.size()]);
                for (int ch = 0; ch < 4; ++ch) {
                    EXPECT_NEAR(out[i][ch], expected[ch], 1e-4f)
                        << "texel " << i << " channel " << ch;
                }
            }
        }
    }
}

// An unprocessed image of another size is sampled as a pass to the destination's size would.
TEST(OutputBlend, SamplesAnUnprocessedImageOfAnotherSize) {
    State faded;
    faded.output.opacity.value = 40.0f;
    const Texture processed = wide_texture(wide_row(21, 3), TextureDesc::PixelFormat::rgba32float);
    // Six texels wide against 21, with the same three rows, so only the width is resampled.
    const Texture small = wide_texture(wide_row(6, 4), TextureDesc::PixelFormat::rgba32float);
    const Texture resampled = wide_texture(Pixels(21), TextureDesc::PixelFormat::rgba32float);
    morvanta::PassKernel(queue(), small, resampled, true, "").process();
    const Texture direct = wide_texture(Pixels(21), TextureDesc::PixelFormat::rgba32float);
    const Texture through = wide_texture(Pixels(21), TextureDesc::PixelFormat::rgba32float);
    // One blend samples the small image itself and the other gets the pass kernel's enlarged copy.
    // Everything else is equal, so a difference can only come from the sampling.
    morvanta::OutputBlendKernel(queue(), faded.output, small, processed, direct, true, "")
        .process();
    morvanta::OutputBlendKernel(queue(), faded.output, resampled, processed, through, true, "")
        .process();
    const Pixels a = contents(direct);
    const Pixels b = contents(through);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(a[i][ch], b[i][ch], 1e-6f) << "texel " << i << " channel " << ch;
        }
    }
}

// A stream transform the output blend runs in its own pass gives the texels of the transform's
// pass followed by the blend's: rows ending in a part run, values outside [0, 1], curves both
// ways, a LUT with the toe moved around it, partial impacts and opacities.
TEST(OutputBlend, ATransformInItsPassGivesWhatTheTransformThenTheBlendGive) {
    struct Case {
        const char* name;
        bool curves;
        bool lut;
        MVNT_TransformDirection direction;
        float impact;
        float opacity;
    };
    const Case cases[] = {
        {"curves forward", true, false, MVNT_Forward, 1.0f, 30.0f},
        {"curves inverse, part impact", true, false, MVNT_Inverse, 0.6f, 100.0f},
        {"LUT with the toe", false, true, MVNT_Forward, 1.0f, 70.0f},
        {"curves and LUT inverse", true, true, MVNT_Inverse, 1.0f, 45.0f},
        {"identity, nothing blended in", false, false, MVNT_Forward, 1.0f, 0.0f},
    };
    const Texture processed = wide_texture(wide_row(37, 5), TextureDesc::PixelFormat::rgba32float);
    const Texture plain = wide_texture(wide_row(37, 9), TextureDesc::PixelFormat::rgba32float);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        morvanta::states::ColorSpace space;
        // Curves and LUT are switched on separately, so a case with neither keeps the default
        // space.
        if (c.curves) {
            space.transform_func.is_identity = 0;
            space.transform_func.cs_params.gamma = morvanta::test::test_gamma();
            space.transform_func.cs_params.log = morvanta::test::test_log();
        }
        if (c.lut) {
            space.id = "aces_cct_ap1";
            space.transform_lut.is_identity = 0;
            space.transform_lut.forward = {1, 2, 4, morvanta::test::corner_cube().data()};
            space.transform_lut.inverse = {1, 2, 4, morvanta::test::corner_cube().data()};
        }
        State faded;
        faded.output.opacity.value = c.opacity;
        const Texture transformed = wide_texture(Pixels(37), TextureDesc::PixelFormat::rgba32float);
        const Texture apart = wide_texture(Pixels(37), TextureDesc::PixelFormat::rgba32float);
        // The reference takes two steps: the transform writes into a texture of its own, and the
        // blend then reads that as its processed image. The order matters, since the blend would
        // otherwise fade untransformed values.
        morvanta::StreamTransform(queue(), processed, transformed, space, c.direction, c.impact,
                                  true, "")
            .process();
        morvanta::OutputBlendKernel(queue(), faded.output, plain, transformed, apart, true, "")
            .process();
        const Texture joined = wide_texture(Pixels(37), TextureDesc::PixelFormat::rgba32float);
        morvanta::OutputBlendKernel blend(queue(), faded.output, plain, processed, joined, true,
                                          "");
        // The transform gets no textures of its own because it is not processed by itself: the
        // blend runs it on the processed image inside its own pass.
        blend.set_transform(std::make_shared<morvanta::StreamTransform>(
            queue(), nullptr, nullptr, space, c.direction, c.impact, true, ""));
        blend.process();
        // Exact equality, not a tolerance: joining the passes may not change even the last bit of
        // a value. A NaN on either side would fail as well, since it equals nothing.
        EXPECT_EQ(contents(joined), contents(apart));
    }
}

} // namespace
