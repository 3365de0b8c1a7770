// The kernels that carry several texels per work-item in vector lanes against the per-texel form
// of the same formula (a probe kernel running it one texel per work-item), on random input with
// colours outside the display range, a non-finite texel or one the 16-lane curves do not take,
// and a width that leaves a partial run, in both texture storages.
#include "gpu/framework/shader_types.h"
#include "gpu/framework/transform_direction.h"
#include "tests/gpu/kernels/device_program.h"
#include "tests/gpu/support/curve_parameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using opencl::TextureStorage;

constexpr std::size_t kWidth = 37;
constexpr std::size_t kHeight = 6;

// Equal within `tolerance`, non-finite where the reference is.
void expect_texels_match(const std::vector<float>& wide, const std::vector<float>& reference,
                         std::size_t width, float tolerance) {
    ASSERT_EQ(wide.size(), reference.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const std::size_t texel = i / 4;
        const std::string where = "texel " + std::to_string(texel % width) + "," +
                                  std::to_string(texel / width) + " channel " +
                                  std::to_string(i % 4);
        if (!std::isfinite(reference[i])) {
            EXPECT_FALSE(std::isfinite(wide[i])) << where;
        } else if (i % 4 == 3) {
            EXPECT_EQ(wide[i], reference[i]) << where;
        } else {
            EXPECT_NEAR(wide[i], reference[i], tolerance) << where;
        }
    }
}

struct MaskCase {
    const char* name;
    // The fringe mask and the average at the working size, or at the frame's.
    std::size_t mask_width;
    std::size_t mask_height;
};

TEST(WideForms, ChromaticAberrationReductionMatchesItsPerTexelForm) {
    const MaskCase cases[] = {{"reduced working textures", 11, 4},
                              {"working textures of the frame's size", kWidth, kHeight}};
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const MaskCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (storage == TextureStorage::buffers ? ", buffers" : ", images"));
            std::vector<float> source = random_texels(kWidth, kHeight, -0.2f, 1.3f, 7);
            // One run the 16-lane curves cannot take, one non-finite texel in another.
            source[4 * (kWidth + 3)] = 5.0e3f;
            source[4 * (3 * kWidth + 20) + 1] = std::numeric_limits<float>::quiet_NaN();
            // Masked and unmasked texels side by side; the first row of the mask empty, so that
            // the frame's first row has whole runs without a mask.
            std::vector<float> path = random_texels(c.mask_width, c.mask_height, 0.0f, 0.6f, 8);
            for (std::size_t i = 0; i < 4 * c.mask_width; ++i) {
                path[i] = 0.0f;
            }
            const std::vector<float> average =
                random_texels(c.mask_width, c.mask_height, 0.0f, 1.0f, 9);
            const Mem in = p.image2d(kWidth, kHeight, source);
            const Mem mask = p.image2d(c.mask_width, c.mask_height, path);
            const Mem averaged = p.image2d(c.mask_width, c.mask_height, average);
            const Mem wide = p.image2d(kWidth, kHeight, {});
            const Mem reference = p.image2d(kWidth, kHeight, {});
            ASSERT_TRUE(p.run("kernel_ca_reduction", {(kWidth + 15) / 16, kHeight},
                              {arg(in), arg(wide), arg(mask), arg(averaged)}));
            ASSERT_TRUE(p.run("probe_ca_reduction_texel", {kWidth, kHeight},
                              {arg(in), arg(reference), arg(mask), arg(averaged)}));
            expect_texels_match(p.read_image(wide, kWidth, kHeight),
                                p.read_image(reference, kWidth, kHeight), kWidth, 1e-4f);
        }
    }
}

// Runs of eight along either axis (the run's inputs converted in 16-lane vectors up to a reach of
// four, in private arrays beyond) against the same kernel taking one texel per work-item.
TEST(WideForms, ChromaAverageRunsMatchTheirPerTexelForm) {
    constexpr std::size_t width = 37, height = 20, run = 8;
    std::vector<float> source = random_texels(width, height, -0.1f, 1.2f, 11);
    // A run the 16-lane curves cannot take.
    source[4 * (9 * width + 12) + 2] = 5.0e3f;
    struct Case {
        std::int32_t size;
        std::array<std::int32_t, 2> step;
    };
    const Case cases[] = {{0, {1, 0}}, {2, {1, 0}}, {4, {1, 0}}, {5, {1, 0}},
                          {1, {0, 1}}, {3, {0, 1}}, {4, {0, 1}}, {6, {0, 1}}};
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const Mem in = p.image2d(width, height, source);
        for (const Case& c : cases) {
            SCOPED_TRACE("size " + std::to_string(c.size) + (c.step[0] ? " along x" : " along y") +
                         (storage == TextureStorage::buffers ? ", buffers" : ", images"));
            const Mem wide = p.image2d(width, height, {});
            const Mem reference = p.image2d(width, height, {});
            const std::size_t across = c.step[0] ? (width + run - 1) / run : width;
            const std::size_t down = c.step[1] ? (height + run - 1) / run : height;
            ASSERT_TRUE(p.run("kernel_saturation_average", {across, down},
                              {arg(in), arg(wide), arg(c.size), arg(c.step),
                               arg(static_cast<std::int32_t>(run))}));
            ASSERT_TRUE(
                p.run("kernel_saturation_average", {width, height},
                      {arg(in), arg(reference), arg(c.size), arg(c.step), arg(std::int32_t{1})}));
            expect_texels_match(p.read_image(wide, width, height),
                                p.read_image(reference, width, height), width, 1e-4f);
        }
    }
}

// The sources of the sixteen-texel kernels' tests: the destination's size and a smaller one that
// is resampled.
const std::array<std::size_t, 2> kSixteenSources[] = {{kWidth, kHeight}, {20, 5}};

// Random texels for a source of that size. Resampled positions may round a unit apart in the two
// forms (a division the compiler may turn into a product by the reciprocal), so a resampled
// source has an even alpha, which keeps its exact comparison.
std::vector<float> sixteen_source(std::size_t width, std::size_t height, float lo, float hi,
                                  unsigned seed) {
    std::vector<float> texels = random_texels(width, height, lo, hi, seed);
    if (width != kWidth) {
        for (std::size_t i = 3; i < texels.size(); i += 4) {
            texels[i] = 1.0f;
        }
    }
    return texels;
}

std::string sixteen_trace(const std::string& name, std::size_t width, std::size_t height,
                          TextureStorage storage) {
    return name + ", source " + std::to_string(width) + " x " + std::to_string(height) +
           (storage == TextureStorage::buffers ? ", buffers" : ", images");
}

// A kernel of sixteen texels per work-item and its per-texel probe over a kWidth x kHeight
// destination (argument 1; the others as given), compared.
void expect_sixteen_runs_match(const DeviceProgram& p, const std::string& kernel,
                               const std::string& probe, std::vector<Arg> args, float tolerance) {
    const Mem wide = p.image2d(kWidth, kHeight, {});
    const Mem reference = p.image2d(kWidth, kHeight, {});
    args.insert(args.begin() + 1, arg(wide));
    ASSERT_TRUE(p.run(kernel, {(kWidth + 15) / 16, kHeight}, args));
    args[1] = arg(reference);
    ASSERT_TRUE(p.run(probe, {kWidth, kHeight}, args));
    expect_texels_match(p.read_image(wide, kWidth, kHeight),
                        p.read_image(reference, kWidth, kHeight), kWidth, tolerance);
}

Mem random_cube(const DeviceProgram& p, std::size_t edge, unsigned seed) {
    return p.image(CL_MEM_OBJECT_IMAGE3D, edge, edge, edge,
                   random_texels(edge * edge, edge, 0.0f, 1.0f, seed));
}

// The film profile's runs against its per-texel form, for each of its switches, with LUTs that
// differ (so a read of the wrong one shows), colours outside the LUT's range and a non-finite one.
TEST(WideForms, FilmProfileRunsMatchTheirPerTexelForm) {
    struct Case {
        const char* name;
        float opacity;
        float iso_index;
        std::uint32_t compression;
        std::uint32_t paper;
    };
    const Case cases[] = {{"no push or pull", 1.0f, 0.0f, 0, 0},
                          {"pulled, compressed", 0.7f, -0.6f, 1, 0},
                          {"pushed, paper compensated", 0.4f, 0.8f, 0, 1},
                          {"pushed, compressed and compensated", 1.0f, 0.3f, 1, 1},
                          {"pulled, faded out", 0.0f, -0.2f, 1, 1}};
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const Mem under = random_cube(p, 5, 21);
        const Mem normal = random_cube(p, 5, 22);
        const Mem over = random_cube(p, 5, 23);
        for (const auto& [width, height] : kSixteenSources) {
            std::vector<float> source = sixteen_source(width, height, -0.2f, 1.3f, 24);
            source[4 * (width + 3) + 1] = std::numeric_limits<float>::quiet_NaN();
            const Mem in = p.image2d(width, height, source);
            for (const Case& c : cases) {
                SCOPED_TRACE(sixteen_trace(c.name, width, height, storage));
                const float stops = 2.0f * c.iso_index;
                const float mixing = std::exp(-0.5f * stops * stops);
                const float impact = 0.65f;
                expect_sixteen_runs_match(
                    p, "kernel_morvanta_film_profile", "probe_film_profile_texel",
                    {arg(in), arg(under), arg(normal), arg(over), arg(c.opacity), arg(c.iso_index),
                     arg(mixing), arg(c.compression), arg(impact), arg(c.paper)},
                    1e-5f);
            }
        }
    }
}

// Calls check(program, source, trace) in either storage for a source of each of the sixteen-texel
// sizes: random colours outside the display range, texels on its edges (0 and 1) and a
// non-finite channel.
template <typename Check>
void for_each_sixteen_source(unsigned seed, const Check& check) {
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const auto& [width, height] : kSixteenSources) {
            std::vector<float> texels = sixteen_source(width, height, -0.3f, 1.3f, seed);
            for (std::size_t c = 0; c < 3; ++c) {
                texels[4 * 2 + c] = 0.0f;
                texels[4 * 5 + c] = 1.0f;
            }
            texels[4 * (width + 3) + 1] = std::numeric_limits<float>::quiet_NaN();
            check(p, p.image2d(width, height, texels), sixteen_trace("", width, height, storage));
        }
    }
}

// The print's runs against its per-texel form on LUTs of unequal sides (so a swapped axis shows),
// one of the two-texel width its paired reads need at least and one narrower; the source's
// texels on the unit range's edges take the pairs moved inward. At opacity 0 the runs skip the
// LUT: the non-finite texel must still come out as the per-texel form gives it.
TEST(WideForms, FilmPrintRunsMatchTheirPerTexelForm) {
    const std::array<std::size_t, 3> luts[] = {{5, 5, 5}, {2, 3, 4}, {1, 4, 2}};
    for_each_sixteen_source(52, [&](const DeviceProgram& p, const Mem& in,
                                    const std::string& trace) {
        for (const auto& [w, h, d] : luts) {
            const Mem lut =
                p.image(CL_MEM_OBJECT_IMAGE3D, w, h, d, random_texels(w * h, d, 0.0f, 1.0f, 51));
            for (const float opacity : {0.8f, 0.0f}) {
                SCOPED_TRACE("LUT " + std::to_string(w) + " x " + std::to_string(h) + " x " +
                             std::to_string(d) + ", opacity " + std::to_string(opacity) + trace);
                expect_sixteen_runs_match(p, "kernel_film_print", "probe_film_print_texel",
                                          {arg(in), arg(lut), arg(opacity)}, 1e-5f);
            }
        }
    });
}

// The output blend's runs against its per-texel form, the unprocessed image at the destination's
// size or resampled, faded part way and beyond its end (no clamping).
TEST(WideForms, OutputBlendRunsMatchTheirPerTexelForm) {
    for_each_sixteen_source(
        61, [](const DeviceProgram& p, const Mem& in, const std::string& trace) {
            for (const auto& [width, height] : kSixteenSources) {
                const Mem plain =
                    p.image2d(width, height, sixteen_source(width, height, -0.3f, 1.3f, 62));
                for (const float opacity : {0.35f, 1.4f}) {
                    SCOPED_TRACE("unprocessed " + std::to_string(width) + " x " +
                                 std::to_string(height) + ", opacity " + std::to_string(opacity) +
                                 trace);
                    expect_sixteen_runs_match(p, "kernel_morvanta_output_blend",
                                              "probe_output_blend_texel",
                                              {arg(in), arg(plain), arg(opacity)}, 1e-5f);
                }
            }
        });
}

// The print saturation's runs against its per-texel form, from the grey to beyond the colour.
TEST(WideForms, FilmSaturationRunsMatchTheirPerTexelForm) {
    const std::array<float, 2> settings[] = {
        {0.0f, 0.0f}, {0.6f, 0.8f}, {1.0f, 1.0f}, {1.3f, 1.5f}};
    for_each_sixteen_source(71, [&](const DeviceProgram& p, const Mem& in,
                                    const std::string& trace) {
        for (const auto& [level, saturation] : settings) {
            SCOPED_TRACE("level " + std::to_string(level) + ", saturation " +
                         std::to_string(saturation) + trace);
            expect_sixteen_runs_match(p, "kernel_film_saturation", "probe_film_saturation_texel",
                                      {arg(in), arg(level), arg(saturation)}, 1e-5f);
        }
    });
}

// The film expand's runs against its per-texel form: the Normal blend the runs write out per
// channel (over texels of any alpha) and a mode they leave to the blend texel by texel, a range
// of no width and an inverted one.
TEST(WideForms, FilmExpandRunsMatchTheirPerTexelForm) {
    struct Case {
        const char* name;
        float black, white, impact;
        std::int32_t mode;
    };
    const Case cases[] = {{"normal", 0.1f, 0.9f, 1.0f, MVNT_Normal},
                          {"normal, faded", 0.05f, 0.8f, 0.4f, MVNT_Normal},
                          {"normal, no width", 0.5f, 0.5f, 0.7f, MVNT_Normal},
                          {"normal, inverted", 0.9f, 0.2f, 1.0f, MVNT_Normal},
                          {"luminosity", 0.1f, 0.9f, 0.8f, MVNT_Luminosity}};
    for_each_sixteen_source(
        81, [&](const DeviceProgram& p, const Mem& in, const std::string& trace) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + trace);
                expect_sixteen_runs_match(
                    p, "kernel_film_expand", "probe_film_expand_texel",
                    {arg(in), arg(c.black), arg(c.white), arg(c.impact), arg(c.mode)}, 1e-5f);
            }
        });
}

// The colour head's runs against its per-texel steps on colours in the unit range (beyond it every
// run takes those steps itself), through a mask of the destination's size or stretched. Under the
// hold the host grants neutral tones, a Normal blend and full preserve, the runs leave out the
// second Lab trip of the steps, whose sRGB and XYZ matrices, not quite inverse, move a saturated
// colour by up to about 6e-4: there the bound is looser.
TEST(WideForms, ColorHeadRunsMatchTheirPerTexelSteps) {
    using Matrix = std::array<float, 16>;
    const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const Matrix warm = {1.02f, 0.01f, -0.03f, 0, -0.02f, 0.99f, 0.01f, 0, 0.0f, 0.02f, 0.95f, 0};
    const Matrix cool = {0.96f, 0.02f, 0.01f, 0, 0.01f, 1.0f, 0.0f, 0, -0.01f, 0.03f, 1.04f, 0};
    struct Case {
        const char* name;
        std::array<float, 4> filtration;
        float preserve, opacity;
        std::int32_t blending;
        bool toned;
        std::int32_t hold;
        std::array<std::size_t, 2> mask; // 1 x 1: none
    };
    const Case cases[] = {
        {"neutral, held", {}, 1.0f, 1.0f, MVNT_Normal, false, 1, {1, 1}},
        {"neutral, held, faded, masked", {}, 1.0f, 0.6f, MVNT_Normal, false, 1, {kWidth, kHeight}},
        {"neutral, mask stretched", {}, 1.0f, 1.0f, MVNT_Normal, false, 0, {9, 3}},
        {"filtered, held", {0.03f, -0.02f, 0.05f, 0}, 1.0f, 1.0f, MVNT_Normal, false, 1, {1, 1}},
        {"neutral, colour blend", {}, 1.0f, 1.0f, MVNT_Color, false, 0, {1, 1}},
        {"toned", {-0.04f, 0.02f, 0.01f, 0}, 0.5f, 0.8f, MVNT_Normal, true, 0, {1, 1}},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const auto& [width, height] : kSixteenSources) {
            std::vector<float> texels = sixteen_source(width, height, 0.0f, 1.0f, 91);
            for (std::size_t c = 0; c < 3; ++c) {
                texels[4 * 2 + c] = 0.0f;
                texels[4 * 5 + c] = 1.0f;
            }
            const Mem in = p.image2d(width, height, texels);
            for (const Case& c : cases) {
                SCOPED_TRACE(sixteen_trace(c.name, width, height, storage));
                const auto [mask_width, mask_height] = c.mask;
                const Mem mask = p.image2d(mask_width, mask_height,
                                           random_texels(mask_width, mask_height, 0.0f, 1.0f, 92));
                // The dials and tones are what the host derived the filtration and the
                // balances from; the kernels read only the latter.
                const float unused = 0.0f;
                expect_sixteen_runs_match(
                    p, "kernel_color_head", "probe_color_head_texel",
                    {arg(in), arg(mask), arg(unused), arg(unused), arg(unused), arg(1.0f),
                     arg(c.preserve), arg(unused), arg(unused), arg(unused), arg(c.opacity),
                     arg(c.blending), arg(c.filtration), arg(c.toned ? warm : identity),
                     arg(c.toned ? cool : identity), arg(c.toned ? warm : identity), arg(c.hold)},
                    c.hold ? 1e-3f : 2e-5f);
            }
        }
    }
}

// The camera profile's runs against its per-texel form: colours outside the LUT's range read
// mirrored cells.
TEST(WideForms, CameraProfileRunsMatchTheirPerTexelForm) {
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const Mem cube = random_cube(p, 6, 31);
        for (const auto& [width, height] : kSixteenSources) {
            SCOPED_TRACE(sixteen_trace("camera profile", width, height, storage));
            const Mem in = p.image2d(width, height, sixteen_source(width, height, -0.3f, 1.4f, 32));
            expect_sixteen_runs_match(p, "kernel_morvanta_camera_profile",
                                      "probe_camera_profile_texel", {arg(in), arg(cube)}, 1e-5f);
        }
    }
}

// The stream transform's runs against its per-texel form: each curve in each direction, the LUT
// with and without the toe remap, a partial fade, on colours on both sides of the curves' breaks
// and outside [0, 1].
TEST(WideForms, StreamTransformRunsMatchTheirPerTexelForm) {
    const MVNT_GammaParameters gamma = test_gamma();
    const MVNT_LogParameters log = test_log();
    struct Case {
        const char* name;
        std::int32_t direction;
        bool gamma;
        bool log;
        std::uint32_t lut;
        std::uint32_t toe;
        float impact;
    };
    const Case cases[] = {{"gamma forward", MVNT_Forward, true, false, 0, 0, 1.0f},
                          {"gamma inverse", MVNT_Inverse, true, false, 0, 0, 1.0f},
                          {"log forward, faded", MVNT_Forward, false, true, 0, 0, 0.6f},
                          {"log inverse", MVNT_Inverse, false, true, 0, 0, 1.0f},
                          {"both forward, LUT", MVNT_Forward, true, true, 1, 0, 1.0f},
                          {"both inverse, LUT", MVNT_Inverse, true, true, 1, 0, 1.0f},
                          {"LUT forward, toe", MVNT_Forward, false, false, 1, 1, 1.0f},
                          {"LUT inverse, toe, faded", MVNT_Inverse, false, false, 1, 1, 0.3f},
                          {"no direction", MVNT_None, true, true, 0, 0, 1.0f}};
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const Mem cube = random_cube(p, 5, 41);
        for (const auto& [width, height] : kSixteenSources) {
            const Mem in = p.image2d(width, height, sixteen_source(width, height, -0.1f, 1.2f, 42));
            for (const Case& c : cases) {
                SCOPED_TRACE(sixteen_trace(c.name, width, height, storage));
                MVNT_GammaParameters g = gamma;
                g.enabled = c.gamma ? 1 : 0;
                MVNT_LogParameters l = log;
                l.enabled = c.log ? 1 : 0;
                expect_sixteen_runs_match(p, "kernel_stream_transform_ext",
                                          "probe_stream_transform_texel",
                                          {arg(in), arg(cube), arg(g), arg(l), arg(identity),
                                           arg(identity), arg(c.direction), arg(c.lut),
                                           arg(std::uint32_t{1}), arg(c.toe), arg(c.impact)},
                                          2e-5f);
            }
        }
    }
}

} // namespace
} // namespace morvanta::test
