// The stream transform on the real device: the identity copy and the impact mix, the gamma and
// log curves against host formulas, the LUT path with its input range and the ACEScct toe, the
// LUT cache and its key, and the built-in Cineon film-log space.
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/stream_transform.h"
#include "gpu/kernels/cineon_print_log.h"
#include "gpu/kernels/cineon_tables.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/support/curve_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::StreamTransform;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::states::ColorSpace;
using morvanta::test::corner_cube;
using morvanta::test::queue;
using morvanta::test::test_gamma;
using morvanta::test::test_log;
using Rgba = std::array<float, 4>;
using Texture = std::shared_ptr<TextureHolder>;

// The texels run row by row and must number width times height, because only a bare pointer
// reaches the texture.
Texture image(std::size_t width, std::size_t height, const std::vector<Rgba>& texels) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> values;
    for (const Rgba& t : texels) {
        values.insert(values.end(), t.begin(), t.end());
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

std::vector<Rgba> read(const Texture& texture) {
    // The length is in bytes, so the division gives the count of floats; this holds for textures
    // with 32-bit float channels, which the tests here create.
    std::vector<float> values(texture->get_length() / sizeof(float));
    EXPECT_EQ(texture->get_contents(values.data(), texture->get_length()).code.value(), 0);
    std::vector<Rgba> texels(values.size() / 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = {values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]};
    }
    return texels;
}

// Runs the transform over the texels (one row) and returns what it wrote.
std::vector<Rgba> transform(const ColorSpace& space, MVNT_TransformDirection direction,
                            float impact, const std::vector<Rgba>& texels) {
    const Texture source = image(texels.size(), 1, texels);
    // The destination copies the source's description, so texel i of the output belongs to texel i
    // of the input and no resampling comes in.
    const Texture destination = TextureHolder::Make(queue(), source->get_desc());
    StreamTransform(queue(), source, destination, space, direction, impact, true, "").process();
    return read(destination);
}

void expect_near(const Rgba& actual, const Rgba& expected, float tolerance) {
    for (int c = 0; c < 4; ++c) {
        // The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-6 stays 1e-6
        // for an expected 0.2 but becomes 2e-6 for 2.0.
        EXPECT_NEAR(actual[c], expected[c], tolerance * std::max(1.0f, std::fabs(expected[c])))
            << "channel " << c;
    }
}

// -0.2 to 1.3 with alpha running the other way.
std::vector<Rgba> ramp() {
    std::vector<Rgba> texels;
    for (int i = 0; i < 16; ++i) {
        const float v = -0.2f + 0.1f * static_cast<float>(i);
        // Red rises while blue falls from 1.4 to -0.1, so both ends of the ramp have channels
        // outside 0 to 1. Alpha goes from 1 down to 0.25.
        texels.push_back({v, v * 0.5f + 0.1f, 1.2f - v, 1.0f - 0.05f * static_cast<float>(i)});
    }
    return texels;
}

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

TEST(StreamTransform, TheDefaultSpaceCopiesAndTheImpactMixesWithTheClampedInput) {
    const ColorSpace space;
    EXPECT_EQ(space.id, "rec_709_g22");
    for (const float impact : {1.0f, 0.0f, 0.25f}) {
        SCOPED_TRACE(impact);
        const std::vector<Rgba> in = ramp();
        const std::vector<Rgba> out = transform(space, MVNT_Forward, impact, in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            Rgba expected;
            for (int c = 0; c < 3; ++c) {
                // Impact moves from the clamped input to the transformed colour, which for this
                // space is the input itself. For -0.2 the result is -0.2 at impact 1, 0 at impact
                // 0 and -0.05 at 0.25.
                expected[c] = clamp01(in[i][c]) + impact * (in[i][c] - clamp01(in[i][c]));
            }
            // Alpha takes no part in the mix.
            expected[3] = in[i][3];
            expect_near(out[i], expected, 1e-6f);
        }
    }
}

// A destination of another size samples the source as every kernel of the library does.
TEST(StreamTransform, ResamplesASourceOfAnotherSizeAsThePassKernel) {
    std::vector<Rgba> texels;
    for (int i = 0; i < 9; ++i) {
        texels.push_back({0.1f * static_cast<float>(i), 0.5f, 1.0f - 0.1f * i, 1.0f});
    }
    const Texture source = image(3, 3, texels);
    TextureDesc desc = source->get_desc();
    desc.width = 5;
    desc.height = 4;
    const Texture streamed = TextureHolder::Make(queue(), desc);
    const Texture passed = TextureHolder::Make(queue(), desc);
    StreamTransform(queue(), source, streamed, ColorSpace{}, MVNT_Forward, 1.0f, true, "")
        .process();
    // The pass kernel reads the same source into a texture of the same size, so its output serves
    // as the reference for every one of the 20 texels.
    morvanta::PassKernel(queue(), source, passed, true, "").process();
    const std::vector<Rgba> expected = read(passed);
    const std::vector<Rgba> out = read(streamed);
    ASSERT_EQ(out.size(), 20u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        expect_near(out[i], expected[i], 1e-6f);
    }
    // Agreement alone would not notice two equally wrong results, so the first corner is also held
    // to a known source texel.
    expect_near(out[0], texels[0], 1e-6f);
}

// A straight line below the break and an offset power curve from it on.
float gamma_forward(float x, const MVNT_GammaParameters& p) {
    return x < p.lin_side_break ? x * p.lin_side_coeff
                                : p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
}
// Solves the forward formula for its input. The break is compared on the encoded side, so it is a
// separate parameter and not lin_side_break.
float gamma_inverse(float x, const MVNT_GammaParameters& p) {
    return x < p.gamma_side_break
               ? x / p.lin_side_coeff
               : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}
float log_forward(float x, const MVNT_LogParameters& p) {
    if (x < p.log_side_break) {
        return (x - p.linear_offset) / p.linear_slope;
    }
    // Folding the base into the exponent lets exp2 serve for any base: 2 to the power of y *
    // log2_base is the base to the power of y.
    const float k = p.log2_base / p.log_side_slope;
    return (std::exp2((x - p.log_side_offset) * k) - p.lin_side_offset) / p.lin_side_slope;
}
float log_inverse(float x, const MVNT_LogParameters& p) {
    if (x < p.lin_side_break) {
        return p.linear_slope * x + p.linear_offset;
    }
    // The floor at FLT_MIN keeps the logarithm finite when the scaled and shifted input is zero or
    // negative.
    return std::log2(std::max(FLT_MIN, x * p.lin_side_slope + p.lin_side_offset)) *
               (p.log_side_slope / p.log2_base) +
           p.log_side_offset;
}

TEST(StreamTransform, AppliesTheGammaAndLogCurvesOfTheSpace) {
    struct Case {
        const char* name;
        bool gamma;
        bool log;
        MVNT_TransformDirection direction;
    };
    // The last case sets both curves but asks for no direction, and the colours must then come
    // back as they went in.
    const Case cases[] = {
        {"gamma forward", true, false, MVNT_Forward},  {"gamma inverse", true, false, MVNT_Inverse},
        {"log forward", false, true, MVNT_Forward},    {"log inverse", false, true, MVNT_Inverse},
        {"both forward", true, true, MVNT_Forward},    {"both inverse", true, true, MVNT_Inverse},
        {"both, no direction", true, true, MVNT_None},
    };
    const MVNT_GammaParameters gamma = test_gamma();
    const MVNT_LogParameters log = test_log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorSpace space;
        // Clearing the flag turns the curves on as a group. A curve whose parameters are not
        // assigned below keeps its defaults, and those must leave the colour alone, as the
        // single-curve cases check.
        space.transform_func.is_identity = 0;
        if (c.gamma) {
            space.transform_func.cs_params.gamma = gamma;
        }
        if (c.log) {
            space.transform_func.cs_params.log = log;
        }
        std::vector<Rgba> in;
        for (int i = 0; i < 24; ++i) {
            // Red runs from -0.05 to 1.10, so values below zero and above one pass through the
            // curves too.
            const float v = -0.05f + 0.05f * static_cast<float>(i);
            in.push_back({v, v + 0.01f, v + 0.02f, 0.5f});
        }
        // At full impact the output is the bare curve result, with no share of the clamped input
        // in it.
        const std::vector<Rgba> out = transform(space, c.direction, 1.0f, in);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Starting from the input carries the alpha of 0.5 over; the loop replaces the three
            // colours only.
            Rgba expected = in[i];
            for (int ch = 0; ch < 3; ++ch) {
                float v = in[i][ch];
                // Decoding undoes the log first; encoding applies the gamma first.
                if (c.direction == MVNT_Forward) {
                    v = c.log ? log_forward(v, log) : v;
                    v = c.gamma ? gamma_forward(v, gamma) : v;
                } else if (c.direction == MVNT_Inverse) {
                    v = c.gamma ? gamma_inverse(v, gamma) : v;
                    v = c.log ? log_inverse(v, log) : v;
                }
                expected[ch] = v;
            }
            expect_near(out[i], expected, 2e-5f);
        }
    }
}

// The curve parameters stay at their defaults, so the lookup is the only thing that changes the
// colour. The descriptors hold a bare pointer, so the storage behind corner_cube() has to outlive
// the space.
ColorSpace lut_space(const std::string& id) {
    ColorSpace space;
    space.id = id;
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward = {1, 2, 4, corner_cube().data()};
    space.transform_lut.inverse = {1, 2, 4, corner_cube().data()};
    return space;
}

// The forward LUTs span [-0.01, 1.009]; ACEScct's toe is moved around the lookup.
TEST(StreamTransform, LooksUpTheTransformLutOverItsRange) {
    constexpr float c1 = 0.0729055341958355f;
    constexpr float c2 = 0.093874f;
    constexpr float c3 = 0.155251141552511f;
    // Below c3 this is the line that takes from to to and c3 to itself, so it joins the untouched
    // part without a step. For the inverse case, 0.1 becomes 0.0271 * 0.0614 / 0.0823 + 0.0939,
    // about 0.1141.
    const auto toe = [&](float x, float from, float to) {
        return x < c3 ? (x - from) * (c3 - to) / (c3 - from) + to : x;
    };
    // The width is 1.009 + 0.01 = 1.019, so 0.5 is looked up at 0.51 / 1.019, about 0.5005, and
    // anything beyond the ends sticks to 0 or 1.
    const auto range = [](float x) { return std::clamp((x + 0.01f) / 1.019f, 0.0f, 1.0f); };
    struct Case {
        const char* id;
        MVNT_TransformDirection direction;
        float input;
        float expected;
    };
    // The expected values are the lookup coordinates themselves, since the cube returns what it is
    // asked for. The inverse cases show that this direction has no range scaling but still clamps:
    // 0.3 stays 0.3 and 1.5 becomes 1.
    const Case cases[] = {
        {"lut_range", MVNT_Forward, -0.01f, 0.0f},
        {"lut_range", MVNT_Forward, 1.009f, 1.0f},
        {"lut_range", MVNT_Forward, 0.5f, range(0.5f)},
        {"lut_range", MVNT_Forward, -0.5f, 0.0f},
        {"lut_range", MVNT_Forward, 2.0f, 1.0f},
        {"lut_range", MVNT_Inverse, 0.3f, 0.3f},
        {"lut_range", MVNT_Inverse, 1.5f, 1.0f},
        {"lut_range", MVNT_Forward, 0.1f, range(0.1f)},
        {"aces_cct_ap1", MVNT_Forward, 0.1f, toe(range(0.1f), c2, c1)},
        {"aces_cct_ap1", MVNT_Forward, 0.5f, range(0.5f)},
        {"aces_cct_ap1", MVNT_Inverse, 0.1f, toe(0.1f, c1, c2)},
        {"aces_cct_ap1", MVNT_Inverse, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.input));
        const std::vector<Rgba> out =
            transform(lut_space(c.id), c.direction, 1.0f, {{c.input, c.input, c.input, 0.75f}});
        expect_near(out[0], {c.expected, c.expected, c.expected, 0.75f}, 1e-5f);
    }
}

TEST(StreamTransform, AOneCellLutIsReadAsA1x1x1Cube) {
    static const float cell[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ColorSpace space;
    space.id = "one_cell";
    space.transform_lut.is_identity = 0;
    // With a size of 1 there is nothing to interpolate between, so every colour, in range or not,
    // must give this one cell.
    space.transform_lut.forward = {1, 1, 4, cell};
    const std::vector<Rgba> out =
        transform(space, MVNT_Forward, 1.0f, {{0.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 0.3f, 2.0f, 1.0f}});
    // The cell's own fourth value is 1, yet the output keeps 0.5: alpha comes from the input and
    // not from the table.
    expect_near(out[0], {0.25f, 0.5f, 0.75f, 0.5f}, 1e-6f);
    expect_near(out[1], {0.25f, 0.5f, 0.75f, 1.0f}, 1e-6f);
    // The inverse descriptor is off: that direction leaves the colours.
    const std::vector<Rgba> back = transform(space, MVNT_Inverse, 1.0f, {{0.1f, 0.2f, 0.3f, 1.0f}});
    expect_near(back[0], {0.1f, 0.2f, 0.3f, 1.0f}, 1e-6f);
}

// The cache knows a LUT by every field of its key and by its content, never by its address.
// These two spaces differ only in their log and gamma bases, swapped, which a sum of per-field
// hashes could not tell apart; new values at an old address are a new LUT.
TEST(StreamTransform, CachedLutsAreKeyedByTheWholeTupleAndTheirContent) {
    // The vector keeps its address throughout while its contents are overwritten, which is what
    // separates a key made from the content from one made from the pointer.
    static std::vector<float> cells(2 * 2 * 2 * 4, 0.2f);
    ColorSpace a;
    a.id = "cache_key";
    a.transform_lut.is_identity = 0;
    a.transform_lut.forward = {1, 2, 4, cells.data()};
    // The curves themselves stay off, so the two bases cannot change the colour; here they matter
    // only as parts of the key.
    a.transform_func.cs_params.log.base = 2.0f;
    a.transform_func.cs_params.gamma.base = 2.2f;
    // The copy shares the id and the data pointer with the first space, leaving only the bases to
    // tell them apart.
    ColorSpace b = a;
    b.transform_func.cs_params.log.base = 2.2f;
    b.transform_func.cs_params.gamma.base = 2.0f;

    const Rgba in{0.5f, 0.5f, 0.5f, 1.0f};
    expect_near(transform(a, MVNT_Forward, 1.0f, {in})[0], {0.2f, 0.2f, 0.2f, 1.0f}, 1e-6f);
    std::fill(cells.begin(), cells.end(), 0.7f);
    // Same space and same pointer with new values: a stale entry would give 0.2 again.
    expect_near(transform(a, MVNT_Forward, 1.0f, {in})[0], {0.7f, 0.7f, 0.7f, 1.0f}, 1e-6f);
    std::fill(cells.begin(), cells.end(), 0.4f);
    // An answer of 0.2 or 0.7 here would mean that the other space's texture had been used.
    expect_near(transform(b, MVNT_Forward, 1.0f, {in})[0], {0.4f, 0.4f, 0.4f, 1.0f}, 1e-6f);
    // Back to the first table: its texture is still there and still right.
    std::fill(cells.begin(), cells.end(), 0.2f);
    expect_near(transform(a, MVNT_Forward, 1.0f, {in})[0], {0.2f, 0.2f, 0.2f, 1.0f}, 1e-6f);
}

TEST(StreamTransform, ALutThatCannotBeLoadedIsReportedEveryTime) {
    // Eight cells of four floats fill a cube of size 2, so in the cases with data the one wrong
    // field is the only thing to object to.
    static const std::vector<float> cells(8 * 4, 0.5f);
    struct Case {
        const char* name;
        MVNT_LutParameters lut;
        const char* message;
    };
    const Case cases[] = {
        {"no data",
         {1, 2, 4, nullptr},
         "Unable to load the transform LUT of colour space broken: Pixel data is undefined"},
        {"size 0",
         {1, 0, 4, cells.data()},
         "Unable to load the transform LUT of colour space broken: Cube LUT size is 0"},
        {"three channels",
         {1, 2, 3, cells.data()},
         "Unable to load the transform LUT of colour space broken: LUT has 3 channels, not 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColorSpace space;
        space.id = "broken";
        space.transform_lut.is_identity = 0;
        space.transform_lut.forward = c.lut;
        const Texture source = image(2, 2, std::vector<Rgba>(4, Rgba{0.5f, 0.5f, 0.5f, 1.0f}));
        const Texture destination = TextureHolder::Make(queue(), source->get_desc());
        // Construction accepts the bad descriptor; the error is raised by process(). The same
        // object serves both attempts, so a failed load must not be remembered as done.
        StreamTransform stream(queue(), source, destination, space, MVNT_Forward, 1.0f, true, "");
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                stream.process();
                // Reached only when process() returns normally, so a second attempt that quietly
                // succeeds fails the test.
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
}

// Trilinear lookup of a built-in table on the host, at the cell centres as the device reads.
Rgba cineon_lookup(std::size_t table, Rgba c) {
    const float* cells = morvanta::kernels::cineon_lut_descriptors()[table].data;
    constexpr int n = 65;
    int i0[3];
    float f[3];
    for (int k = 0; k < 3; ++k) {
        // A channel of 1 lands on the last cell, 64, and a channel of 0.5 exactly on cell 32.
        const float p = std::clamp(c[k], 0.0f, 1.0f) * (n - 1);
        // Capping the lower cell at 63 keeps its upper neighbour inside the table: at p = 64 the
        // pair is 63 and 64 with a fraction of 1, which gives all the weight to cell 64.
        i0[k] = std::min(static_cast<int>(std::floor(p)), n - 2);
        f[k] = p - static_cast<float>(i0[k]);
    }
    Rgba out{0.0f, 0.0f, 0.0f, c[3]};
    // Each bit of the corner number picks the lower or upper cell of one channel: corner 5, binary
    // 101, is upper red, lower green and upper blue. The eight weights are products of the three
    // fractions or their complements and sum to 1.
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1.0f;
        int index[3];
        for (int k = 0; k < 3; ++k) {
            const int bit = (corner >> k) & 1;
            index[k] = i0[k] + bit;
            w *= bit ? f[k] : 1.0f - f[k];
        }
        // Red varies fastest and blue slowest, with four floats to a cell; the fourth is skipped
        // because alpha comes from the input.
        const float* cell = cells + ((index[2] * n + index[1]) * n + index[0]) * 4;
        for (int k = 0; k < 3; ++k) {
            out[k] += w * cell[k];
        }
    }
    return out;
}

TEST(StreamTransform, EncodesCineonFilmLogThroughTheInverseTable) {
    const ColorSpace& cineon = morvanta::kernels::cineon_print_log();
    // Equal addresses mean that repeated calls return one shared space and do not build a new one.
    EXPECT_EQ(&cineon, &morvanta::kernels::cineon_print_log());
    EXPECT_EQ(cineon.id, "cineon_print_log");
    EXPECT_EQ(cineon.name, "Cineon Film Log");
    EXPECT_EQ(cineon.type, MVNT_ColorSpace);
    EXPECT_EQ(cineon.expandable, 0u);
    // The space works by its tables alone: the curves are marked as identity and the LUT is not.
    EXPECT_EQ(cineon.transform_func.is_identity, 1u);
    EXPECT_EQ(cineon.transform_lut.is_identity, 0u);
    EXPECT_EQ(cineon.transform_lut.forward.data,
              morvanta::kernels::cineon_lut_descriptors()[morvanta::kernels::kCineonForward].data);
    EXPECT_EQ(cineon.transform_lut.inverse.size, 65u);
    EXPECT_EQ(cineon.transform_lut.inverse.channels, 4u);

    // The third colour lies above the range and must give the same as white. Of the rest, 0.25,
    // 0.5 and 0.75 fall on cells 16, 32 and 48, while 32.5 / 64 sits halfway between two cells in
    // each channel, so all eight corners weigh 1/8.
    const std::vector<Rgba> in = {
        {0.0f, 0.0f, 0.0f, 0.25f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.5f, 2.0f, 1.2f, 1.0f},
        {0.5f, 0.5f, 0.5f, 1.0f},
        {0.25f, 0.5f, 0.75f, 1.0f},
        {0.1f, 0.6f, 0.33f, 1.0f},
        {32.5f / 64, 32.5f / 64, 32.5f / 64, 1.0f},
    };
    const std::vector<Rgba> out = transform(cineon, MVNT_Inverse, 1.0f, in);
    // Black encodes to a raised level and not to zero. These fixed numbers do not depend on the
    // host lookup, so an error shared by both lookups would still be noticed.
    expect_near(out[0], {0.092866f, 0.092866f, 0.092866f, 0.25f}, 2e-6f);
    expect_near(out[1], {1.0f, 1.0f, 1.0f, 1.0f}, 1e-6f);
    expect_near(out[2], {1.0f, 1.0f, 1.0f, 1.0f}, 1e-6f);
    expect_near(out[3], {0.52493f, 0.52493f, 0.52493f, 1.0f}, 1e-5f);
    // Between the cells the table is interpolated from the eight around the colour.
    for (std::size_t i = 3; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        expect_near(out[i], cineon_lookup(morvanta::kernels::kCineonInverse, in[i]), 1e-5f);
    }
}

} // namespace
