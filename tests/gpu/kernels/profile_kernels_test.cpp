// The camera and film profile kernels on the real device, with LUT packages built in the test:
// each row sets the film record, runs the kernel over a ramp and holds every texel to the
// effect's own numbers applied to the host reads of the same LUTs.
#include "core/states/state.h"
#include "film/effects/camera_profile/camera_profile_kernel.h"
#include "film/effects/film_profile/film_profile_kernel.h"
#include "film/effects/print_profile/film_print_profile_kernel.h"
#include "gpu/kernels/profile_key.h"
#include "tests/gpu/kernels/profile_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace {

using morvanta::CameraProfileKernel;
using morvanta::FilmPrintProfileKernel;
using morvanta::FilmProfileKernel;
using morvanta::State;
using morvanta::test::Image;
using morvanta::test::LutTable;
using morvanta::test::PackageFolder;
using morvanta::test::queue;
using morvanta::test::Rgb;
using morvanta::test::Rgba;
using morvanta::test::SquareLut;

// The square LUT builder needs a square size, and 16 is 4 times 4. Neighbouring cells lie 1/15
// apart, which bounds how far a read of the identity LUT may stray from its input.
constexpr std::size_t kLutSize = 16;
// The device filters with float weights; the host reads the same decoded cells.
constexpr float kLutTolerance = 2e-4f;

// The three formulas are far apart, so a read of the wrong LUT or a wrong mix weight shows: grey
// 0.5 gives 0.3 by the under formula, (0.5, 0.5, 0.25) by the normal one and 0.7 by the over one.
struct FilmLuts {
    SquareLut under = morvanta::test::make_square_lut(
        [](const Rgb& c) {
            return Rgb{0.6f * c[0], 0.6f * c[1], 0.6f * c[2]};
        },
        kLutSize);
    // Channels rotated, so that a swapped axis shows.
    SquareLut normal = morvanta::test::make_square_lut(
        [](const Rgb& c) {
            // The square is not linear, so a trilinear read between two cells differs from c * c.
            // Expectations therefore come from a host lookup in the decoded table, not from this
            // formula.
            return Rgb{c[1], c[2], c[0] * c[0]};
        },
        kLutSize);
    SquareLut over = morvanta::test::make_square_lut(
        [](const Rgb& c) {
            return Rgb{0.4f + 0.6f * c[0], 0.4f + 0.6f * c[1], 0.4f + 0.6f * c[2]};
        },
        kLutSize);
};

// Built on the first call and then kept for the whole run, so tests in this process share one
// conversion of the three LUTs.
const FilmLuts& film_luts() {
    static const FilmLuts luts;
    return luts;
}

// What each profile kernel reads of the state.
template <class Kernel>
auto inputs_of(const State& state) {
    // With if constexpr the branches not taken drop out of the return type deduction, so the input
    // types may differ per kernel. A kernel type that is neither of the two film ones falls
    // through to the camera inputs.
    if constexpr (std::is_same_v<Kernel, FilmProfileKernel>) {
        return morvanta::film_profile_inputs(state);
    } else if constexpr (std::is_same_v<Kernel, FilmPrintProfileKernel>) {
        return morvanta::film_print_profile_inputs(state);
    } else {
        return morvanta::camera_profile_inputs(state);
    }
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own empty
// package folder. A test writes a package, puts the returned reference into a State, and run()
// takes that state and an image through upload, kernel and download.
class ProfileKernels : public ::testing::Test {
protected:
    // A package file with the given payloads, referenced the way the state binding does.
    morvanta::states::ProfileRef package(const std::string& name,
                                         std::vector<std::vector<std::uint8_t>> payloads) {
        // The file must be on disk before a kernel is built or given a new state from this
        // reference, because that is when the tests expect the profile to be found. Storage and
        // cache both point at the temporary folder.
        folder.write(name, payloads, morvanta::profile_key());
        morvanta::states::ProfileRef reference;
        reference.set_profile(name, name);
        reference.set_storage_dir_path(folder.folder());
        reference.set_cache_dir_path(folder.folder());
        reference.is_exist = true;
        return reference;
    }
    // The payload order is part of the package's meaning: under, normal, over. expect_film hands
    // its lookups to the row in the same order.
    morvanta::states::ProfileRef film_package(const std::string& name) {
        const FilmLuts& luts = film_luts();
        return package(name, {luts.under.payload, luts.normal.payload, luts.over.payload});
    }

    // Despite the parameter's name this also serves the camera kernel. The kernel type alone
    // decides which record of the state is read, through inputs_of. The destination has the
    // input's size, so texels can be compared one to one.
    template <class FilmKernel>
    Image run(const State& state, const Image& input) {
        const auto source = morvanta::test::upload(input);
        const auto destination = morvanta::test::blank(input.width, input.height);
        FilmKernel kernel(queue(), inputs_of<FilmKernel>(state), source, destination, true, "");
        kernel.process();
        return morvanta::test::download(destination);
    }

    PackageFolder folder;
};

using Expectation = std::function<Rgb(const Rgb& in, const Rgb& u, const Rgb& n, const Rgb& o)>;

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Rgb per_channel(const Rgb& c, float (*f)(float)) {
    return {f(c[0]), f(c[1]), f(c[2])};
}

float post_compression(float v) {
    return -0.4416f * v * v * v + 0.9426f * v * v + 0.4978f * v - 0.0003523f;
}

// Between 0 and 1 only the lower clamp acts: 0 would give -0.0004737 and becomes 0, while 1 gives
// 0.9895263 and stays as it is.
float paper(float r) {
    return std::clamp(1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f, 0.0f, 1.0f);
}

// Every texel against the row's expectation, given the host reads of the three LUTs at the
// colour the kernel looks up.
void expect_film(const Image& input, const Image& output, bool compressed, float impact,
                 const Expectation& expected) {
    const FilmLuts& luts = film_luts();
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const Rgba& c = input.at(x, y);
            const Rgb in{c[0], c[1], c[2]};
            // Compression moves only the colour used for the lookups; the row still receives the
            // original input for its opacity mix. At full impact 0 is looked up at 0.1 and 1 stays
            // at 1; at half impact 0 is looked up at 0.05.
            const Rgb at =
                compressed
                    ? mix(in, Rgb{0.9f * in[0] + 0.1f, 0.9f * in[1] + 0.1f, 0.9f * in[2] + 0.1f},
                          impact)
                    : in;
            const Rgb want = expected(in, morvanta::test::lookup(luts.under.table, at),
                                      morvanta::test::lookup(luts.normal.table, at),
                                      morvanta::test::lookup(luts.over.table, at));
            const Rgba& got = output.at(x, y);
            for (int k = 0; k < 3; ++k) {
                // ASSERT leaves this helper at the first bad channel, so one wrong row gives one
                // message, and a caller that loops over rows still goes on to the next.
                ASSERT_NEAR(got[k], want[k], kLutTolerance) << x << "," << y << " channel " << k;
            }
            // Alpha must come through bit for bit, whatever opacity or compression does to the
            // colour.
            ASSERT_EQ(got[3], c[3]) << "alpha at " << x << "," << y;
        }
    }
}

// The sliders stay in their 0 to 100 form here because that is what the state holds; only the
// value passed to expect_film is divided by 100.
struct FilmRow {
    const char* name;
    float iso_index;
    float opacity; // slider position, 0 to 100
    bool compression;
    float impact; // slider position, 0 to 100
    bool compensate_paper;
    Expectation expected;
};

// The weight of a one-stop push or pull runs from the normal LUT towards the outer one. With
// normal 0.5 and under 0.3 the result is 0.5 - 0.2 * 0.8646647, about 0.3271. At three stops the
// normal LUT has no share left.
const FilmRow kFilmRows[] = {
    {"iso 0 reads the normal LUT alone", 0.0f, 100.0f, false, 100.0f, false,
     [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) { return n; }},
    {"one stop under is 86.47 % the under LUT", -1.0f, 100.0f, false, 100.0f, false,
     [](const Rgb&, const Rgb& u, const Rgb& n, const Rgb&) { return mix(n, u, 0.8646647f); }},
    {"one stop over is 86.47 % the over LUT", 1.0f, 100.0f, false, 100.0f, false,
     [](const Rgb&, const Rgb&, const Rgb& n, const Rgb& o) { return mix(n, o, 0.8646647f); }},
    {"three stops under is the under LUT", -3.0f, 100.0f, false, 100.0f, false,
     [](const Rgb&, const Rgb& u, const Rgb&, const Rgb&) { return u; }},
    {"half opacity mixes with the input", 0.0f, 50.0f, false, 100.0f, false,
     [](const Rgb& in, const Rgb&, const Rgb& n, const Rgb&) { return mix(in, n, 0.5f); }},
    {"opacity 0 without compression is the input", -1.0f, 0.0f, false, 100.0f, false,
     [](const Rgb& in, const Rgb&, const Rgb&, const Rgb&) { return in; }},
    {"opacity 0 with compression is the post-compressed input", -1.0f, 0.0f, true, 100.0f, false,
     [](const Rgb& in, const Rgb&, const Rgb&, const Rgb&) {
         // The curve still applies when the LUT has no share in the result, and it takes the
         // original input, not the 0.9 x + 0.1 value.
         return per_channel(in, post_compression);
     }},
    {"full compression looks 0.9 x + 0.1 up and post-compresses", 0.0f, 100.0f, true, 100.0f, false,
     [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) {
         return per_channel(n, post_compression);
     }},
    {"half compression", 0.0f, 100.0f, true, 50.0f, false,
     [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) {
         // The impact acts twice: expect_film has already moved the lookup colour halfway, and
         // here the curve is mixed in by half as well.
         return mix(n, per_channel(n, post_compression), 0.5f);
     }},
    {"paper compensation is clamped", 0.0f, 100.0f, false, 100.0f, true,
     [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) { return per_channel(n, paper); }},
};

TEST_F(ProfileKernels, FilmProfileFollowsThePushPullOpacityAndCompression) {
    const Image input = morvanta::test::ramp(8, 6);
    State state;
    state.film.profile = film_package("stock.mlut");
    for (const FilmRow& row : kFilmRows) {
        SCOPED_TRACE(row.name);
        // One State serves all rows, so every field that any row varies is set again each time; a
        // field left out would carry over from the row before.
        state.film.iso_index = row.iso_index;
        state.film.opacity.value = row.opacity;
        state.film.compression_enabled = row.compression;
        state.film.compression_impact.value = row.impact;
        state.film.compensate_paper = row.compensate_paper;
        expect_film(input, run<FilmProfileKernel>(state, input), row.compression,
                    row.impact / 100.0f, row.expected);
    }
}

// Only the opacity is set, so this relies on a default State having compression on at full impact.
// Opacity 0 keeps the LUTs out, which allows a tolerance of 1e-6 instead of the LUT one.
TEST_F(ProfileKernels, ThePostCompressionEndsAreTheEffectsOwn) {
    Image input{2, 1, {Rgba{0.0f, 0.0f, 0.0f, 1.0f}, Rgba{1.0f, 1.0f, 1.0f, 1.0f}}};
    State state;
    state.film.profile = film_package("ends.mlut");
    state.film.opacity.value = 0.0f;
    const Image output = run<FilmProfileKernel>(state, input);
    EXPECT_NEAR(output.at(0, 0)[0], -0.0003523f, 1e-6f);
    EXPECT_NEAR(output.at(1, 0)[0], 0.9984477f, 1e-6f);
}

// Compression is switched on at full impact in the print record, yet the expectation looks up the
// plain input and applies no curve.
TEST_F(ProfileKernels, ThePrintProfileNeverCompresses) {
    const Image input = morvanta::test::ramp(8, 6);
    State state;
    state.print_options.print_media.profile = film_package("paper.mlut");
    state.print_options.print_media.compression_enabled = true;
    state.print_options.print_media.compression_impact.value = 100.0f;
    state.print_options.print_media.opacity.value = 100.0f;
    // The film record's own profile is not the print kernel's.
    state.film.profile = package("other.mlut", {});
    expect_film(input, run<FilmPrintProfileKernel>(state, input), false, 0.0f,
                [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) { return n; });
}

TEST_F(ProfileKernels, WithoutThreeLutsTheFilmKernelsCopy) {
    const FilmLuts& luts = film_luts();
    const Image input = morvanta::test::ramp(8, 6);
    struct Row {
        const char* name;
        morvanta::states::ProfileRef reference;
    };
    // The reference starts out valid and still has is_exist set; only its path names a file that
    // was not written. The kernel must cope with a file that is absent although the flag says
    // otherwise.
    morvanta::states::ProfileRef missing = film_package("missing.mlut");
    missing.local_path = "not-there.mlut";
    const Row rows[] = {
        {"empty reference", {}},
        {"missing package file", missing},
        {"two LUTs", package("two.mlut", {luts.under.payload, luts.normal.payload})},
        {"unreadable package", package("unreadable.mlut", {luts.under.payload, {9, 9}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        State state;
        state.film.profile = row.reference;
        state.print_options.print_media.profile = row.reference;
        // The difference must be exactly 0, also for the ramp's values below 0 and above 1, so the
        // fallback may not clamp or filter.
        EXPECT_EQ(morvanta::test::max_difference(run<FilmProfileKernel>(state, input), input), 0);
        EXPECT_EQ(morvanta::test::max_difference(run<FilmPrintProfileKernel>(state, input), input),
                  0);
    }
}

// The same kernel object goes from no profile to a package and back, so a profile found at
// construction, or its absence, must not stick. The textures stay the same throughout.
TEST_F(ProfileKernels, SetStateLooksTheProfileUpAgain) {
    const Image input = morvanta::test::ramp(4, 4);
    const auto source = morvanta::test::upload(input);
    const auto destination = morvanta::test::blank(4, 4);
    State state;
    FilmProfileKernel kernel(queue(), film_profile_inputs(state), source, destination, true, "");
    EXPECT_EQ(kernel.get_profile(), nullptr);
    state.film.profile = film_package("later.mlut");
    kernel.set_state(film_profile_inputs(state));
    ASSERT_TRUE(kernel.get_profile());
    kernel.process();
    // The state keeps its default film settings, hence the compressed lookup at full impact and
    // the curve on the result.
    expect_film(input, morvanta::test::download(destination), true, 1.0f,
                [](const Rgb&, const Rgb&, const Rgb& n, const Rgb&) {
                    return per_channel(n, post_compression);
                });
    kernel.set_state(film_profile_inputs(State{}));
    EXPECT_EQ(kernel.get_profile(), nullptr);
}

TEST_F(ProfileKernels, CameraProfileWithAnEmptyReferenceCopies) {
    const Image input = morvanta::test::ramp(8, 6);
    EXPECT_EQ(morvanta::test::max_difference(run<CameraProfileKernel>(State{}, input), input), 0);
}

TEST_F(ProfileKernels, AnIdentityCameraLutKeepsTheImageWithinItsPrecision) {
    const SquareLut identity = morvanta::test::make_identity_square_lut(kLutSize);
    State state;
    state.input.camera.profile = package("identity.clut", {identity.payload});
    const Image input = morvanta::test::ramp(15, 15);
    const Image output = run<CameraProfileKernel>(state, input);
    // Cell i holds i / (n - 1), so a read is (v n - 0.5) / (n - 1) between the end cells:
    // within half a cell of the identity.
    const float n = static_cast<float>(kLutSize);
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const Rgba& in = input.at(x, y);
            const Rgba& out = output.at(x, y);
            for (int k = 0; k < 3; ++k) {
                // Mirrored repeat folds the colour back into 0 to 1: -0.2 reads as 0.2 and 1.2 as
                // 0.8. One fold is enough for the ramp's range.
                const float v = in[k] < 0.0f ? -in[k] : in[k] > 1.0f ? 2.0f - in[k] : in[k];
                // With 16 cells, 0.5 reads (8 - 0.5) / 15 = 0.5 and 0.2 reads 2.7 / 15 = 0.18.
                // Near the ends the formula leaves the range, as with 15.5 / 15 for 1, and the
                // clamp stands for the repeated end cell.
                const float read = std::clamp((v * n - 0.5f) / (n - 1.0f), 0.0f, 1.0f);
                ASSERT_NEAR(out[k], read, kLutTolerance) << x << "," << y << " channel " << k;
                if (in[k] >= 0.0f && in[k] <= 1.0f) {
                    // Half a cell is 0.5 / 15, about 0.033. Folded colours are left out, since 1.2
                    // reads near 0.8 and is far from its input by design.
                    ASSERT_LE(std::fabs(out[k] - in[k]), 0.5f / (n - 1.0f) + kLutTolerance);
                }
            }
            ASSERT_EQ(out[3], in[3]);
        }
    }
}

TEST_F(ProfileKernels, ACameraLutIsAppliedAndSharedBetweenKernels) {
    const SquareLut& lut = film_luts().normal;
    State state;
    state.input.camera.profile = package("camera.clut", {lut.payload});
    const Image input = morvanta::test::ramp(8, 6);
    const auto source = morvanta::test::upload(input);
    const auto destination = morvanta::test::blank(8, 6);
    CameraProfileKernel first(queue(), camera_profile_inputs(state), source, destination, true, "");
    CameraProfileKernel second(queue(), camera_profile_inputs(state), source, destination, true,
                               "");
    // Without this check two null profiles would compare equal and the sharing test below would
    // pass for nothing.
    ASSERT_TRUE(first.get_profile());
    EXPECT_EQ(first.get_profile(), second.get_profile());
    // Only the second kernel runs, so the output shows that the profile it shares with the first
    // is usable. The camera LUT is expected at full strength, with no mix or curve.
    second.process();
    const Image output = morvanta::test::download(destination);
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const Rgba& c = input.at(x, y);
            const Rgb want = morvanta::test::lookup(lut.table, {c[0], c[1], c[2]});
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(output.at(x, y)[k], want[k], kLutTolerance) << x << "," << y;
            }
        }
    }
}

} // namespace
