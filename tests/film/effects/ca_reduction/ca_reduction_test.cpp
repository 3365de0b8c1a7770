// Chromatic-aberration reduction on the real device: the working size rule, the fringe mask's
// luminance and edge levels against a scalar form of the mask, the chroma exchange of the final
// pass, and whole runs over a small image with a purple fringe beside a highlight.
#include "core/states/state.h"
#include "film/effects/ca_reduction/ca_reduction_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/kernels/profile_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using morvanta::CAReductionKernel;
using morvanta::CommandEncoder;
using morvanta::Kernel;
using morvanta::State;
using morvanta::TextureHolder;
using morvanta::test::Image;
using morvanta::test::queue;
using morvanta::test::Rgb;
using morvanta::test::Rgba;

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Subtracting the floor, not the truncated value, keeps negative input in [0, 1): -0.25 gives
// 0.75.
float fract(float x) {
    return x - std::floor(x);
}

// Hue comes back as a fraction of a turn, next to saturation and value. The two selections move
// the largest channel into q[0], and the constants carried along give the hue its offset. For
// {0.75, 0.25, 0.95}, q is {0.95, 0.25, 2/3, 0.75} and d is 0.7, so the hue is about 0.786, the
// saturation 0.737 and the value 0.95.
Rgb rgb2hsv(const Rgb& c) {
    const float kx = 0.0f, ky = -1.0f / 3.0f, kz = 2.0f / 3.0f, kw = -1.0f;
    const std::array<float, 4> p = c[1] >= c[2] ? std::array<float, 4>{c[1], c[2], kx, ky}
                                                : std::array<float, 4>{c[2], c[1], kw, kz};
    const std::array<float, 4> q = c[0] >= p[0] ? std::array<float, 4>{c[0], p[1], p[2], p[0]}
                                                : std::array<float, 4>{p[0], p[1], p[3], c[0]};
    const float d = q[0] - std::min(q[3], q[1]);
    // Keeps both divisions finite: a grey has d = 0 and black also has q[0] = 0, and both end with
    // hue and saturation 0.
    const float e = 1e-10f;
    return {std::fabs(q[2] + (q[3] - q[1]) / (6 * d + e)), d / (q[0] + e), q[0]};
}

// Each channel reads the same hue ramp a third of a turn apart, then saturation pulls it from
// white and value scales it. Hue 0 gives {v, v(1 - s), v(1 - s)}, the red that fringe_mask uses as
// a target.
Rgb hsv2rgb(const Rgb& c) {
    const std::array<float, 3> k{1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    Rgb rgb{};
    for (int i = 0; i < 3; ++i) {
        const float p = std::fabs(fract(c[0] + k[i]) * 6.0f - 3.0f);
        rgb[i] = c[2] * (1.0f + (std::clamp(p - 1.0f, 0.0f, 1.0f) - 1.0f) * c[1]);
    }
    return rgb;
}

// Weighs the encoded channels without linearizing them. The weights add up to 1, so a grey keeps
// its level.
float lum(const Rgb& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The mask texel of the fringe colour c with blurred highlights of luma l and an edge map whose
// components add up to p.
Rgb fringe_mask(const Rgb& c, float l, float p, float reduction, float details) {
    // Exactly 0 up to a luma of 0.5, which closes the mask there whatever the edge is.
    const float t = smoothstep(0.5f, 1.0f, l);
    // The inner smoothstep falls from 1 to 0 as l goes from 0.8 to 1, so pure white closes the
    // mask again: at l = 1, u = 1 * (1 - (1 - 0)) = 0. At l = 0.7, t = 0.352 and u = 0.352 *
    // 1.648, about 0.58.
    const float u = t * (1.0f - (t - smoothstep(0.0f, 0.2f, 1.0f - l)));
    const float m = u * smoothstep(0.2f, 1.0f, p);
    const Rgb hsv = rgb2hsv(c);
    // From a quarter turn of hue on, k is 1 and the target below is plain grey. Hues nearer to 0
    // keep part of the red target q. The test's fringe, at hue 0.786, goes all the way to grey.
    const float k = std::clamp(4.0f * hsv[0], 0.0f, 1.0f);
    const Rgb q = hsv2rgb({0.0f, hsv[1], hsv[2]});
    const float grey = lum(c);
    const float h3 = hsv[0] * hsv[0] * hsv[0];
    // The cubed hue weakens the effect toward the end of the hue circle. At hue 0.786 the inner
    // factor is about 0.66, so a reduction of 0.3 gives 0.396 * m and one of 1 is clamped to m.
    const float w =
        m * std::clamp(2.0f * reduction * std::clamp(1.0f - 0.7f * h3, 0.0f, 1.0f), 0.0f, 1.0f);
    Rgb mask{};
    for (int i = 0; i < 3; ++i) {
        const float f = q[i] + (grey - q[i]) * k;
        const float g = c[i] + (f - c[i]) * w;
        // Only a channel that the reduction lowers leaves a trace, because smoothstep turns
        // negative differences into 0. The fringe {0.75, 0.25, 0.95} has grey 0.479, so red and
        // blue can open while green stays 0.
        mask[i] = smoothstep(0.0f, 1.0f, (c[i] - g) * details * 8.0f);
    }
    return mask;
}

// The sRGB decoding curve. Its straight part also takes negative input, for which the power would
// give no number.
float linearize(float c) {
    return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
}

// Goes through XYZ scaled to 100 with the D65 white point, so white lands near L 100 with a and b
// near 0, and tolerances on the result are in Lab units.
Rgb rgb2lab(const Rgb& rgb) {
    const Rgb c{linearize(rgb[0]), linearize(rgb[1]), linearize(rgb[2])};
    const float x = 41.24f * c[0] + 35.76f * c[1] + 18.05f * c[2];
    const float y = 21.26f * c[0] + 71.52f * c[1] + 7.22f * c[2];
    const float z = 1.93f * c[0] + 11.92f * c[1] + 95.05f * c[2];
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float fx = f(x / 95.047f), fy = f(y / 100.0f), fz = f(z / 108.883f);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Image filled(int width, int height, const Rgba& colour) {
    Image image{width, height, {}};
    // The cast comes first so that the product is formed in size_t and not in int.
    image.texels.assign(static_cast<std::size_t>(width) * height, colour);
    return image;
}

// Dark on the left, a white highlight on the right, and a purple fringe between them.
Image fringed(int width, int height) {
    Image image = filled(width, height, {0.05f, 0.05f, 0.06f, 1.0f});
    for (int y = 0; y < height; ++y) {
        // The fringe is the three columns before the middle: 21 to 23 at width 48, 19 to 21 at
        // width 45. The width must be at least 6, or x would start below 0.
        for (int x = width / 2 - 3; x < width; ++x) {
            image.at(x, y) =
                x < width / 2 ? Rgba{0.75f, 0.25f, 0.95f, 0.5f} : Rgba{1.0f, 1.0f, 1.0f, 1.0f};
        }
    }
    return image;
}

// Only the ca_reduction settings of the state reach the kernel. The destination has the source's
// size, so callers can compare the result with the input texel by texel.
Image run(const State& state, const Image& input) {
    const auto source = morvanta::test::upload(input);
    const auto destination = morvanta::test::blank(input.width, input.height);
    CAReductionKernel kernel(queue(), state.input.ca_reduction, source, destination, true, "");
    kernel.process();
    return morvanta::test::download(destination);
}

TEST(CAReduction, TheWorkingImageIsAtMostBasicSizeRowsHigh) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::size_t width, height;
        float basic_size;
        std::size_t working_width, working_height;
    };
    // The expected sizes divide both sides by height / basic_size: 1080 / 720 = 1.5 turns 1920
    // into 1280, and 30 / 16 = 1.875 turns 100 into 53.3, cut to 53. A negative basic_size is
    // expected to end at one texel per side, not at the source's size.
    const Row rows[] = {
        {64, 48, 720.0f, 64, 48}, // no taller than basic_size: the source's own size
        {64, 48, 48.0f, 64, 48},  // exactly basic_size
        {64, 48, 24.0f, 32, 24},  // halved
        {1920, 1080, 720.0f, 1280, 720}, {100, 30, 16.0f, 53, 16}, // truncated
        {64, 48, nan, 64, 48},  // a quotient that is no number counts as 1
        {3, 200, 16.0f, 1, 16}, // a side that would truncate to 0 keeps one texel
        {64, 48, -5.0f, 1, 1},
    };
    for (const Row& row : rows) {
        const CAReductionKernel::Size size =
            CAReductionKernel::working_size(row.width, row.height, row.basic_size);
        EXPECT_EQ(size.width, row.working_width) << row.width << "x" << row.height;
        EXPECT_EQ(size.height, row.working_height) << row.width << "x" << row.height;
    }
}

TEST(CAReduction, TheFringeMaskNeedsBrightHighlightsAndAStrongEdge) {
    // Lumas run along the columns and edges down the rows, with values on both sides of the
    // thresholds 0.5 and 0.2, plus the pure white that closes the mask.
    const std::vector<float> lumas{0.3f, 0.49f, 0.52f, 0.7f, 0.9f, 1.0f};
    const std::vector<float> edges{0.1f, 0.19f, 0.22f, 0.6f, 1.5f};
    const int width = static_cast<int>(lumas.size());
    const int height = static_cast<int>(edges.size());
    const Rgb fringe{0.75f, 0.25f, 0.95f};
    Image highlights = filled(width, height, {});
    Image path = filled(width, height, {});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            highlights.at(x, y) = {lumas[x], lumas[x], lumas[x], 1.0f};
            // A third in each channel makes the components add up to edges[y], the sum that
            // fringe_mask takes as p.
            path.at(x, y) = {edges[y] / 3, edges[y] / 3, edges[y] / 3, 1.0f};
        }
    }
    const auto source =
        morvanta::test::upload(filled(width, height, {fringe[0], fringe[1], fringe[2], 0.75f}));
    const auto highlights_texture = morvanta::test::upload(highlights);
    const auto path_texture = morvanta::test::upload(path);
    for (const float amount : {0.0f, 0.3f, 1.0f}) {
        const float details = 0.75f;
        const auto destination = morvanta::test::blank(width, height);
        Kernel overlay(queue(), CAReductionKernel::kOverlayKernelName, source, destination, true,
                       "");
        // The lambda holds references to the textures and to amount and details, so process has to
        // run within this loop pass, while they exist.
        overlay.argument_callback = [&](CommandEncoder& encoder) {
            encoder.set(path_texture, 2);
            encoder.set(highlights_texture, 3);
            encoder.set(amount, 4);
            encoder.set(details, 5);
            return CommandEncoder::Size::from_texture(destination);
        };
        overlay.process();
        const Image mask = morvanta::test::download(destination);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgb want = fringe_mask(fringe, lumas[x], edges[y], amount, details);
                // The strict bounds match the points where the smoothsteps become exactly 0. With
                // amount 0 the weight w is 0, so nothing opens at any luma or edge.
                const bool open =
                    amount > 0 && lumas[x] > 0.5f && lumas[x] < 1.0f && edges[y] > 0.2f;
                const Rgba& got = mask.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(got[c], want[c], 1e-4f)
                        << "amount " << amount << " luma " << lumas[x] << " edge " << edges[y];
                }
                // At luma 0.52 and edge 0.22 the open mask is only around 1e-9, far below the
                // tolerance above, so only this sign check tells it from a closed one.
                EXPECT_EQ(got[0] + got[1] + got[2] > 0.0f, open)
                    << "amount " << amount << " luma " << lumas[x] << " edge " << edges[y];
                // Both maps carry alpha 1, so 0.75 can only have come from the source.
                EXPECT_EQ(got[3], 0.75f);
            }
        }
    }
}

TEST(CAReduction, TheReductionTakesTheAveragedChromaWhereTheMaskIsSet) {
    const Image input = morvanta::test::ramp(8, 4);
    Image average = filled(8, 4, {0.3f, 0.6f, 0.2f, 1.0f});
    for (const float level : {0.0f, 1.0f}) {
        // Counts the texels that pass the filters below. Without it a level at which each texel
        // was skipped would pass with nothing compared.
        int compared = 0;
        const auto source = morvanta::test::upload(input);
        const auto mask = morvanta::test::upload(filled(8, 4, {level, level, level, 1.0f}));
        const auto average_texture = morvanta::test::upload(average);
        const auto destination = morvanta::test::blank(8, 4);
        Kernel reduction(queue(), CAReductionKernel::kReductionKernelName, source, destination,
                         true, "");
        reduction.argument_callback = [&](CommandEncoder& encoder) {
            encoder.set(mask, 2);
            encoder.set(average_texture, 3);
            return CommandEncoder::Size::from_texture(destination);
        };
        reduction.process();
        const Image output = morvanta::test::download(destination);
        const Rgb average_lab = rgb2lab({0.3f, 0.6f, 0.2f});
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const Rgba& in = input.at(x, y);
                const Rgba& out = output.at(x, y);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_GE(out[c], 0.0f);
                    ASSERT_LE(out[c], 1.0f);
                }
                ASSERT_EQ(out[3], in[3]);
                const Rgb clamped{std::clamp(in[0], 0.0f, 1.0f), std::clamp(in[1], 0.0f, 1.0f),
                                  std::clamp(in[2], 0.0f, 1.0f)};
                if (level == 0.0f) {
                    // Through Lab and back: inside [0, 1] unchanged, outside clamped.
                    if (clamped == Rgb{in[0], in[1], in[2]}) {
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_NEAR(out[c], in[c], 2e-3f) << x << "," << y;
                        }
                        ++compared;
                    }
                    // With the mask at 0 the average must have no influence, so the chroma checks
                    // below do not apply.
                    continue;
                }
                // Where the full chroma fits in the gamut, the lightness is the source's and
                // a and b are the average's.
                const Rgb lab = rgb2lab({out[0], out[1], out[2]});
                const Rgb source_lab = rgb2lab({in[0], in[1], in[2]});
                // A channel at or near 0 or 1 may have been clipped, which shifts lightness and
                // chroma, so such texels are left out.
                if (out[0] > 0.01f && out[0] < 0.99f && out[1] > 0.01f && out[1] < 0.99f &&
                    out[2] > 0.01f && out[2] < 0.99f) {
                    EXPECT_NEAR(lab[0], source_lab[0], 0.2f) << x << "," << y;
                    EXPECT_NEAR(lab[1], average_lab[1], 0.2f) << x << "," << y;
                    EXPECT_NEAR(lab[2], average_lab[2], 0.2f) << x << "," << y;
                    ++compared;
                }
            }
        }
        EXPECT_GE(compared, 4) << "level " << level;
    }
}

// The chroma of each texel, a and b of Lab.
std::vector<std::array<float, 2>> chroma(const Image& image) {
    std::vector<std::array<float, 2>> ab;
    for (const Rgba& t : image.texels) {
        const Rgb lab = rgb2lab({t[0], t[1], t[2]});
        ab.push_back({lab[1], lab[2]});
    }
    return ab;
}

// The largest single difference in a or b, not a distance, with lightness ignored. Texels are
// paired by index up to the size of a, so b must hold at least as many.
float largest_chroma_change(const Image& a, const Image& b) {
    const auto ca = chroma(a);
    const auto cb = chroma(b);
    float worst = 0.0f;
    for (std::size_t i = 0; i < ca.size(); ++i) {
        worst = std::max({worst, std::fabs(ca[i][0] - cb[i][0]), std::fabs(ca[i][1] - cb[i][1])});
    }
    return worst;
}

TEST(CAReduction, AmountZeroKeepsTheChromaAndAFullAmountMovesTheFringe) {
    const Image input = fringed(48, 32);
    State state;
    state.input.ca_reduction.enabled = true;
    state.input.ca_reduction.amount.value = 0.0f;
    const Image kept = run(state, input);
    // The bound is in Lab units, while the next one is on the stored channels and so also catches
    // a change of lightness.
    EXPECT_LT(largest_chroma_change(kept, input), 0.05f);
    EXPECT_LT(morvanta::test::max_difference(kept, input), 2e-3f);

    state.input.ca_reduction.amount.value = 100.0f;
    const Image reduced = run(state, input);
    EXPECT_GT(largest_chroma_change(reduced, input), 5.0f) << "the fringe is found and evened";
    // Far from the fringe nothing moves.
    for (int y = 0; y < input.height; ++y) {
        // Column 2 lies 19 columns left of the fringe, which starts at 21.
        EXPECT_LT(std::fabs(reduced.at(2, y)[0] - input.at(2, y)[0]), 2e-3f);
        EXPECT_EQ(reduced.at(2, y)[3], input.at(2, y)[3]);
    }
}

TEST(CAReduction, RunsAtEveryWorkingSize) {
    // Reduced to a quarter, to one texel per side, and at the source's own size; rows of 45
    // texels end in a part of a work-item's run.
    for (const int width : {48, 45}) {
        const Image input = fringed(width, 32);
        // With 32 rows the ratios are 4 and 64 for the first two: width 45 becomes 11, and at 64
        // both sides truncate to 0 and are raised to 1. At amount 0 the output has to match the
        // input whatever the working size.
        for (const float basic_size : {8.0f, 0.5f, 720.0f}) {
            SCOPED_TRACE("width " + std::to_string(width) + " basic size " +
                         std::to_string(basic_size));
            State state;
            state.input.ca_reduction.amount.value = 0.0f;
            state.input.ca_reduction.basic_size = basic_size;
            EXPECT_LT(morvanta::test::max_difference(run(state, input), input), 2e-3f);
        }
    }
}

TEST(CAReduction, NeedsASourceAndADistinctDestination) {
    const auto texture = morvanta::test::upload(fringed(8, 8));
    // Construction has to succeed even with a null source. The error is expected from process, and
    // a throw here would escape EXPECT_THROW and fail the test.
    CAReductionKernel without_source(queue(), morvanta::states::CAReduction{}, nullptr, texture,
                                     true, "");
    EXPECT_THROW(without_source.process(), std::runtime_error);
    CAReductionKernel in_place(queue(), morvanta::states::CAReduction{}, texture, texture, true,
                               "");
    EXPECT_THROW(in_place.process(), std::runtime_error);
}

} // namespace
