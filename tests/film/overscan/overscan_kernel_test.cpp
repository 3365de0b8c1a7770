// The overscan kernel and its assembler on the real device, with the program's own gates on
// small pictures: the frame, the mask and its hand-over, the sides of the strips, portrait
// frames and the fall-backs.
#include "film/overscan/overscan_assembler.h"
#include "film/overscan/overscan_kernel.h"

#include "core/states/hash.h"
#include "film/effects/vignette/vignette_kernel.h"
#include "film/overscan/gates_cache.h"
#include "film/resources/gate_repo.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::OverscanAssembler;
using morvanta::OverscanKernel;
using morvanta::State;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;

using morvanta::test::queue;

// Finds a gate record by the FNV-1a 64 hash of its id. Callers dereference the result without a
// null check, so an id used here has to name a record the repository holds. A test that alters a
// record copies it first, which leaves the repository's own record as it was for the tests that
// follow.
std::shared_ptr<morvanta::OverscanBundleDefinition> gate(const char* id) {
    return morvanta::get_bundle(*morvanta::gate_repo(), morvanta::fnv1a_64(id));
}

// An opaque picture of one level: the whole buffer takes `value`, then the loop starts at index 3
// and steps by 4 to set alpha back to 1. A value of 0.5 gives texels of (0.5, 0.5, 0.5, 1), and a
// value of 0 gives opaque black.
Texture grey(std::size_t width, std::size_t height, float value) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> values(width * height * 4, value);
    for (std::size_t i = 3; i < values.size(); i += 4) {
        values[i] = 1.0f;
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

// No texels are handed over, so the contents mean nothing until a kernel has written them. The
// tests read such a texture back only after a render into it.
Texture blank(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return TextureHolder::Make(queue(), desc);
}

// Texels copied back from the device, row by row with four interleaved channels. `at` checks no
// bounds: in a picture 1200 wide, at(600, 400, 3) is element 4 * (400 * 1200 + 600) + 3 = 1922403.
struct Image {
    std::size_t width = 0, height = 0;
    std::vector<float> values;
    float at(std::size_t x, std::size_t y, int channel = 0) const {
        return values[4 * (y * width + x) + static_cast<std::size_t>(channel)];
    }
};

Image read(const Texture& t) {
    Image image{t->get_width(), t->get_height(), morvanta::test::contents(t)};
    // `at` counts on exactly four floats per texel with no padding, and the tests also compare
    // whole vectors, so the length is pinned to the picture's own.
    image.values.resize(4 * image.width * image.height);
    return image;
}

// By default perforation mode 0 and no flip. Fields not named here keep the state's defaults, and
// the tests move them one at a time from there.
State gate_state(const char* id, int perforations = 0, bool flip = false) {
    State state;
    state.overscan.enabled = true;
    state.overscan.id = id;
    state.overscan.perforation_mode = perforations;
    state.overscan.flip = flip;
    return state;
}

// Columns where the mask falls below one half in some row.
std::vector<bool> perforated_columns(const Image& mask) {
    std::vector<bool> columns(mask.width, false);
    for (std::size_t y = 0; y < mask.height; ++y) {
        for (std::size_t x = 0; x < mask.width; ++x) {
            // One dark row is enough to mark a column, and a later bright row doesn't clear it.
            // The first channel is the one tested, and a value of exactly 0.5 counts as no hole.
            columns[x] = columns[x] || mask.at(x, y) < 0.5f;
        }
    }
    return columns;
}

TEST(OverscanKernel, TheWorkedExample) {
    State state = gate_state("film_gates_academy_super_35mm_137");
    // Placement is a static function of the record, the state and the frame size, so its numbers
    // can be checked without making a kernel or a texture. The last argument says whether the gate
    // stands in portrait.
    auto p = OverscanKernel::placement(*gate("film_gates_academy_super_35mm_137"), state.overscan,
                                       6000, 4000, false);
    EXPECT_NEAR(p.fit, 1.04134f, 1e-5f);
    EXPECT_NEAR(p.gate_scale, 1.0f, 1e-6f);
    EXPECT_NEAR(p.lens_zoom, 1.0f, 1e-6f);
    EXPECT_NEAR(p.x, 0.001709f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    // The changes from here on build on one another: the lens zoom stays at 0 through the
    // remaining steps, and the offset set below stays at 50.
    state.overscan.lens_zoom.value = 0;
    p = OverscanKernel::placement(*gate("film_gates_academy_super_35mm_137"), state.overscan, 6000,
                                  4000, false);
    EXPECT_NEAR(p.lens_zoom, 0.45934f, 1e-5f);
    // At the largest gate scale the picture centre follows only the user's offset.
    state.overscan.scale.value = 100;
    state.overscan.offset_x.value = 50;
    p = OverscanKernel::placement(*gate("film_gates_academy_super_35mm_137"), state.overscan, 6000,
                                  4000, false);
    // The offset of 50 maps to 0.25. The window's own shift of 0.001709 must be gone here, and the
    // tolerance of 1e-5 is tight enough to show it if it were still added.
    EXPECT_NEAR(p.x, 0.25f, 1e-5f);
    // Flip mirrors the window's shift, not the offset.
    state.overscan.scale.value = 0;
    state.overscan.flip = true;
    p = OverscanKernel::placement(*gate("film_gates_academy_super_35mm_137"), state.overscan, 6000,
                                  4000, false);
    // With the gate scale back at 0 the window's shift returns, now subtracted: 0.25 - 0.001709 =
    // 0.248291. Without the mirroring it would be 0.251709, and mirroring the offset as well would
    // make the result negative.
    EXPECT_NEAR(p.x, 0.25f - 0.001709f, 1e-5f);
}

TEST(OverscanKernel, ACentredWindowDoesNotDivideByZero) {
    // A copy, since the points are about to be replaced and the repository's record is shared.
    morvanta::OverscanBundleDefinition centred = *gate("film_gates_academy_super_35mm_137");
    // A window centred in a frame of its own size fits at exactly 1.
    centred.gate_points = {morvanta::math::float2{1000, 500}, morvanta::math::float2{0, 0},
                           morvanta::math::float2{0, 500}, morvanta::math::float2{1000, 500},
                           morvanta::math::float2{1000, 0}};
    const State state = gate_state("film_gates_academy_super_35mm_137");
    const auto p = OverscanKernel::placement(centred, state.overscan, 1000, 500, false);
    // Compared exactly, since 1000 / 1000 and 500 / 500 leave no rounding. A window that fills the
    // frame has no margin to divide by: a shift worked out as 0 / 0 would be NaN, which the finite
    // check names before the shift is compared with 0.
    EXPECT_EQ(p.fit, 1.0f);
    EXPECT_TRUE(std::isfinite(p.x));
    EXPECT_EQ(p.x, 0.0f);
}

TEST(OverscanAssembler, StripSidesOpacitiesAndExposure) {
    struct Case {
        bool left, right, flip;
        int mode;
        float left_opacity, right_opacity;
    };
    // A record with a lone strip shows it on its own side, and a flip carries it across: left
    // only, flipped, expects opacities 0 and 1. A record with both strips keeps both when flipped.
    // Mode 2 turns both off whatever the record holds.
    const Case cases[] = {
        {true, false, false, 0, 1, 0}, {true, false, true, 1, 0, 1},
        {false, true, true, 0, 1, 0},  {true, true, true, 0, 1, 1},
        {false, false, true, 0, 1, 1}, {false, false, false, 0, 0, 0},
        {true, true, false, 2, 0, 0},
    };
    for (const auto& c : cases) {
        auto definition = *gate("film_gates_academy_super_35mm_137");
        definition.perforation_negative.left_side = c.left;
        definition.perforation_negative.right_side = c.right;
        State state = gate_state("film_gates_academy_super_35mm_137", c.mode, c.flip);
        // Set away from zero so that the sign can be told: the state's -0.5 has to reach the
        // perforation parameters as 0.5.
        state.overscan.exposure = -0.5f;
        const auto params = OverscanAssembler::make_params(definition, state.overscan, 1000, 250);
        EXPECT_EQ(params.perforation.left_opacity, c.left_opacity) << c.left << c.right << c.flip;
        EXPECT_EQ(params.perforation.right_opacity, c.right_opacity) << c.left << c.right << c.flip;
        // The right strip ends flush with the frame's right edge. With the sizes 1000 and 250
        // passed above it starts at 1 - 250 / 1000 = 0.75 of the width.
        EXPECT_FLOAT_EQ(params.perforation.r_offset[0], 0.75f);
        EXPECT_FLOAT_EQ(params.perforation.exposure, 0.5f);
        EXPECT_EQ(params.opacity, 1.0f);
    }
}

TEST(OverscanKernel, TheAcademyGateFramesAGreyPictureAndPublishesItsMask) {
    const Texture source = grey(1200, 800, 0.5f);
    const Texture destination = blank(1200, 800);
    OverscanKernel kernel(queue(), gate_state("film_gates_academy_super_35mm_137").overscan, source,
                          destination, true, std::string());
    // Two listeners that push different numbers show both how often they are called and in what
    // order. They run in the order they were added, once per `process`, and a second render of the
    // same picture tells them again.
    std::vector<int> calls;
    kernel.add_listener([&] { calls.push_back(1); });
    kernel.add_listener([&] { calls.push_back(2); });
    kernel.process();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    kernel.process();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));

    const Image out = read(destination);
    // Columns 20 and 1180 lie the same distance in from the two sides. The source is an even 0.5,
    // so a value under 0.02 there can only come from the gate's border.
    for (const std::size_t x : {std::size_t{20}, std::size_t{1180}}) {
        EXPECT_LT(out.at(x, 400), 0.02f) << "border at " << x;
    }
    EXPECT_NEAR(out.at(600, 400), 0.5f, 0.01f);
    EXPECT_NEAR(out.at(600, 400, 3), 1.0f, 1e-4f);

    // The pointer is checked with a fatal assertion because the next lines dereference it. The
    // mask has to have the destination's size, or the column ranges below would look at the wrong
    // places.
    const Texture mask = kernel.get_mask();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->get_width(), 1200u);
    ASSERT_EQ(mask->get_height(), 800u);
    const Image m = read(mask);
    // The mask is 1 where nothing is cut and falls towards 0 in a hole, so in the middle of the
    // picture it must be exactly 1.
    EXPECT_EQ(m.at(600, 400), 1.0f);
    // Both strips hold holes; the picture holds none.
    const auto perforated = perforated_columns(m);
    EXPECT_TRUE(
        std::any_of(perforated.begin(), perforated.begin() + 200, [](bool b) { return b; }));
    EXPECT_TRUE(std::any_of(perforated.end() - 200, perforated.end(), [](bool b) { return b; }));
    // Columns 300 to 899 must be free of holes. The hundred columns between this range and the
    // outer 200 on either side are left unchecked, so the strips may vary a little in width and
    // place.
    EXPECT_FALSE(
        std::any_of(perforated.begin() + 300, perforated.end() - 300, [](bool b) { return b; }));
    // The column test above is content with anything under 0.5. This one asks that a hole in the
    // left strip goes nearly to zero, so a mask that is merely dimmed doesn't pass.
    float darkest = 1.0f;
    for (std::size_t y = 0; y < m.height; ++y) {
        for (std::size_t x = 0; x < 200; ++x) {
            darkest = std::min(darkest, m.at(x, y));
        }
    }
    EXPECT_LT(darkest, 0.1f);
}

TEST(OverscanKernel, StripsFollowTheModeAndTheFlip) {
    struct Case {
        const char* gate;
        int mode;
        bool flip;
        bool left, right;
    };
    // The Super 8 record has its holes on one side, which makes a flip visible: they move from
    // left to right. The Academy record has holes on both sides, so finding none in mode 2 is the
    // work of the mode and not of the record.
    const Case cases[] = {
        {"film_gates_super_8mm_133", 0, false, true, false},
        {"film_gates_super_8mm_133", 0, true, false, true},
        {"film_gates_academy_super_35mm_137", 2, false, false, false},
    };
    for (const auto& c : cases) {
        // At 480 wide the two searches below take a third of the columns each, 0 to 159 and 320 to
        // 479.
        const Texture destination = blank(480, 320);
        OverscanKernel kernel(queue(), gate_state(c.gate, c.mode, c.flip).overscan,
                              grey(480, 320, 0.5f), destination, true, std::string());
        kernel.process();
        ASSERT_TRUE(kernel.get_mask());
        const Image m = read(kernel.get_mask());
        const auto perforated = perforated_columns(m);
        const bool left =
            std::any_of(perforated.begin(), perforated.begin() + 160, [](bool b) { return b; });
        const bool right =
            std::any_of(perforated.end() - 160, perforated.end(), [](bool b) { return b; });
        EXPECT_EQ(left, c.left) << c.gate << " flip " << c.flip;
        EXPECT_EQ(right, c.right) << c.gate << " flip " << c.flip;
        if (c.mode == 2) {
            // With the strips off the whole mask must be exactly 1, the middle third and the other
            // channels included. The message turns the position of the lowest value back into a
            // texel: element 3869 is texel 967, which at 480 wide is column 7 of row 2.
            const auto low = std::min_element(m.values.begin(), m.values.end());
            EXPECT_EQ(*low, 1.0f) << "at " << (low - m.values.begin()) / 4 % m.width << ", "
                                  << (low - m.values.begin()) / 4 / m.width;
        }
    }
}

TEST(OverscanKernel, APortraitFrameKeepsTheDestinationSize) {
    State state = gate_state("film_gates_academy_super_35mm_137");
    state.overscan.film_orientation = 1;
    const Texture destination = blank(320, 480);
    OverscanKernel kernel(queue(), state.overscan, grey(320, 480, 0.5f), destination, true,
                          std::string());
    kernel.process();
    ASSERT_TRUE(kernel.get_mask());
    // The gate is turned for a portrait frame, but what is published isn't: the mask keeps the
    // destination's 320 x 480 and isn't swapped to 480 x 320.
    EXPECT_EQ(kernel.get_mask()->get_width(), 320u);
    EXPECT_EQ(kernel.get_mask()->get_height(), 480u);
    const Image out = read(destination);
    EXPECT_NEAR(out.at(160, 240), 0.5f, 0.01f);
    // The gate stands sideways: its border runs along the top and bottom.
    EXPECT_LT(out.at(160, 5), 0.02f);
    // Row 474 is five rows in from the last one, 479, as row 5 is from the first.
    EXPECT_LT(out.at(160, 474), 0.02f);
}

// A picture that varies, so that a misplaced region or a stale interior shows.
Texture ramp(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> values;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            // Red follows the column and green the row. At 480 x 320 one column is worth 1 / 480 =
            // 0.0021 and one row 1 / 320 = 0.0031, both above the 1e-3 that the viewport test
            // allows, so a picture misplaced by a single texel fails it.
            values.insert(values.end(),
                          {static_cast<float>(x) / static_cast<float>(width),
                           static_cast<float>(y) / static_cast<float>(height), 0.25f, 1.0f});
        }
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

TEST(OverscanKernel, AViewportIsTheRegionOfTheFullFrame) {
    const State state = gate_state("film_gates_academy_super_35mm_137");
    const Texture whole = ramp(480, 320);
    const Texture full_out = blank(480, 320);
    OverscanKernel full(queue(), state.overscan, whole, full_out, true, std::string());
    // The strips are drawn at random: one seed draws the same for the full frame and the left
    // region below.
    const auto seeded = [] {
        // The accessor yields a reference, so this replaces the cache that the kernels share. It
        // has to come right before a render whose strips are compared, since draws made in between
        // would move the random sequence on.
        morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(11);
    };
    seeded();
    full.process();

    // `Crop` takes the shares to cut from the left, right, top and bottom. A quarter off each side
    // of 480 x 320 leaves 240 x 160, starting at column 120 and row 80.
    const Texture region = TextureHolder::Crop(whole, 0.25f, 0.25f, 0.25f, 0.25f);
    ASSERT_EQ(region->get_width(), 240u);
    const Texture region_out = blank(240, 160);
    OverscanKernel part(queue(), state.overscan, region, region_out, true, std::string());
    // Told where its source lies in the frame: the origin and the size as fractions, then the
    // region's and the full frame's sizes in texels. The two forms must agree: 0.5 * 480 = 240,
    // and 0.25 * 480 = 120 is the column shift used in the comparison.
    part.set_viewport(std::make_shared<morvanta::ViewPortHolder>(
        morvanta::ViewPortHolder::Pair{0.25f, 0.25f}, morvanta::ViewPortHolder::Pair{0.5f, 0.5f},
        morvanta::ViewPortHolder::Pair{240, 160}, morvanta::ViewPortHolder::Pair{480, 320}));
    part.process();
    ASSERT_TRUE(part.get_mask());
    EXPECT_EQ(part.get_mask()->get_width(), 240u);

    const Image a = read(full_out), b = read(region_out);
    float worst = 0.0f;
    std::string where;
    // The picture moves by under a texel: at the region's own edge it takes in the red fill
    // around the viewport, as the full frame of a viewported render holds it.
    for (std::size_t y = 2; y < 158; ++y) {
        for (std::size_t x = 2; x < 238; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Only the largest difference is kept, with its place, and checked once after the
                // loop. An expectation per channel would print up to 147264 failures for a region
                // that is shifted.
                const float d = std::abs(a.at(x + 120, y + 80, c) - b.at(x, y, c));
                if (d > worst) {
                    worst = d;
                    where = std::to_string(x) + "," + std::to_string(y) + " channel " +
                            std::to_string(c) + ": " + std::to_string(a.at(x + 120, y + 80, c)) +
                            " vs " + std::to_string(b.at(x, y, c));
                }
            }
        }
    }
    EXPECT_LT(worst, 1e-3f) << where;

    // The mask too is the region of the full frame's, here and at the frame's left edge, where
    // the strips lie.
    ASSERT_TRUE(full.get_mask());
    const Image mask = read(full.get_mask());
    // Nothing comes off the left and half off the right, which leaves columns 0 to 239 of rows 80
    // to 239. The viewport below says the same with an origin of 0 and 0.25.
    const Texture left = TextureHolder::Crop(whole, 0.0f, 0.5f, 0.25f, 0.25f);
    OverscanKernel left_part(queue(), state.overscan, left, blank(240, 160), true, std::string());
    left_part.set_viewport(std::make_shared<morvanta::ViewPortHolder>(
        morvanta::ViewPortHolder::Pair{0.0f, 0.25f}, morvanta::ViewPortHolder::Pair{0.5f, 0.5f},
        morvanta::ViewPortHolder::Pair{240, 160}, morvanta::ViewPortHolder::Pair{480, 320}));
    seeded();
    left_part.process();
    ASSERT_TRUE(left_part.get_mask());
    // Pairs each kernel with the column at which its region begins in the full frame. Both regions
    // begin at row 80, so a single `y + 80` serves them. Unlike the picture, the mask is compared
    // up to the region's very edges.
    for (const auto& [kernel, x0] : {std::pair{&part, 120}, std::pair{&left_part, 0}}) {
        SCOPED_TRACE(x0);
        const Image region_mask = read(kernel->get_mask());
        std::size_t differing = 0, perforated = 0;
        for (std::size_t y = 0; y < 160; ++y) {
            for (std::size_t x = 0; x < 240; ++x) {
                const float m = mask.at(x + x0, y + 80, 0);
                differing += std::abs(m - region_mask.at(x, y, 0)) > 1e-5f;
                perforated += m < 0.5f;
            }
        }
        EXPECT_EQ(differing, 0u);
        // The strips lie in the left region, so there the full mask must really hold holes.
        // Without this check two masks of plain white would agree and prove nothing.
        if (x0 == 0) {
            EXPECT_GT(perforated, 0u);
        }
    }
}

// Paints the placed picture white and keeps where the gate said it was.
class WhiteInterior final : public morvanta::GateInterior {
public:
    // Tells the overscan kernel that there is something to draw inside the gate.
    bool draws() const override { return true; }
    // Called with the picture already placed in the window. The picture's contents are ignored and
    // a white one of the same size is passed to the destination, so whatever is white in the
    // result came through here.
    void draw_placed(const void* q, const Texture& picture, const Texture& destination,
                     const morvanta::GatePlacement& placement, bool wait,
                     const std::string& library) const override {
        placements.push_back(placement);
        morvanta::PassKernel(q, grey(picture->get_width(), picture->get_height(), 1.0f),
                             destination, wait, library)
            .process();
    }
    // The entry point for rendering without a gate. The tests that use this class have a gate
    // enabled, so a call is recorded as a failure, which doesn't stop the render.
    void draw(const void*, const Texture&, const Texture&,
              const std::shared_ptr<morvanta::ViewPortHolder>&, bool,
              const std::string&) const override {
        ADD_FAILURE() << "drawn as if there were no gate";
    }
    // Mutable because the drawing functions are const and still have to record what they were
    // given.
    mutable std::vector<morvanta::GatePlacement> placements;
};

// The interior is drawn on the picture placed in the window, under the gate's border, and told
// the window's shift without the user's offset, in the turned picture's own axes.
TEST(OverscanKernel, TheInteriorIsDrawnOnThePlacedPictureUnderTheBorder) {
    const char* id = "film_gates_academy_super_35mm_137";
    for (const bool portrait : {false, true}) {
        SCOPED_TRACE(portrait);
        State state = gate_state(id);
        state.overscan.film_orientation = portrait ? 1 : 0;
        // A lens zoom of 0 shrinks the picture below 1, as checked further down. Left at its
        // default of 1 the reported zoom couldn't be told from one that was never passed on.
        state.overscan.lens_zoom.value = 0;
        state.overscan.offset_x.value = 20;
        const std::size_t w = portrait ? 320 : 480, h = portrait ? 480 : 320;
        const Texture destination = blank(w, h);
        OverscanKernel kernel(queue(), state.overscan, grey(w, h, 0.25f), destination, true,
                              std::string());
        const auto interior = std::make_shared<WhiteInterior>();
        kernel.set_interior(interior);
        kernel.process();

        // Fatal, since `front` on an empty vector is undefined. It also shows that one render
        // draws the interior once.
        ASSERT_EQ(interior->placements.size(), 1u);
        const morvanta::GatePlacement& where = interior->placements.front();
        // The size is given as 480 x 320 for both orientations, because placement works in the
        // gate's own axes and takes the turn from `portrait`.
        const auto p = OverscanKernel::placement(*gate(id), state.overscan, 480, 320, portrait);
        EXPECT_EQ(where.portrait, portrait);
        EXPECT_FLOAT_EQ(where.lens_zoom, p.lens_zoom);
        EXPECT_LT(where.lens_zoom, 1.0f);
        // Offsets are given in the frame's axes; a sideways gate swaps them.
        const float offset_x = portrait ? 0.0f : state.overscan.offset_x.mapped();
        const float offset_y = portrait ? state.overscan.offset_x.mapped() : 0.0f;
        EXPECT_NEAR(where.x, p.x - offset_x, 1e-6f);
        EXPECT_NEAR(where.y, p.y - offset_y, 1e-6f);
        // Were the offset to map to zero, the two checks above would hold even if it had been left
        // in the reported shift.
        EXPECT_NE(state.overscan.offset_x.mapped(), 0.0f);

        const Image out = read(destination);
        // The source is 0.25, so a centre near 1 shows that the interior's white replaced it.
        EXPECT_NEAR(out.at(w / 2, h / 2), 1.0f, 0.01f);
        // The border covers what was drawn.
        EXPECT_LT(portrait ? out.at(w / 2, 5) : out.at(5, h / 2), 0.02f);
    }
}

// The name labels failures. `portrait` swaps the sides of the frame and turns the gate, and
// `viewported` renders the middle quarter of the frame as a region.
struct Framing {
    const char* name;
    bool portrait;
    bool viewported;
};

// One render of a 240 x 160 ramp (its middle quarter when viewported) through `kernel`, with the
// gate's variants drawn as after a fresh start.
Image framed(OverscanKernel& kernel, const Framing& framing, const char* source_key) {
    // Each render starts from a new cache with the same seed, so the strips come out alike
    // whatever was drawn before. The exact comparisons of two renders below depend on it.
    morvanta::impl::gates_cache_instance() = std::make_shared<morvanta::impl::gates_cache>(5);
    const std::size_t w = framing.portrait ? 160 : 240, h = framing.portrait ? 240 : 160;
    Texture source = ramp(w, h);
    if (framing.viewported) {
        // Cutting a quarter off each side halves both dimensions: 240 x 160 becomes 120 x 80, and
        // the destination made below follows the cropped size. The viewport must be set before
        // `process`.
        source = TextureHolder::Crop(source, 0.25f, 0.25f, 0.25f, 0.25f);
        kernel.set_viewport(std::make_shared<morvanta::ViewPortHolder>(
            morvanta::ViewPortHolder::Pair{0.25f, 0.25f},
            morvanta::ViewPortHolder::Pair{0.5f, 0.5f},
            morvanta::ViewPortHolder::Pair{static_cast<float>(w / 2), static_cast<float>(h / 2)},
            morvanta::ViewPortHolder::Pair{static_cast<float>(w), static_cast<float>(h)}));
    }
    const Texture destination = blank(source->get_width(), source->get_height());
    // A null key leaves the kernel untold. A test below renders with a key and then again on the
    // same kernel without one, and expects the layer to be assembled anew, so a key mustn't
    // outlast the render it was given for.
    if (source_key) {
        kernel.set_source_key(source_key);
    }
    kernel.process(source, destination);
    Image out = read(destination);
    // The mask is part of what is kept.
    const Image mask = read(kernel.get_mask());
    // Appended behind the picture so that one comparison of `values` covers both. The width and
    // height stay the picture's, so `at` doesn't reach the mask's part.
    out.values.insert(out.values.end(), mask.values.begin(), mask.values.end());
    return out;
}

// The overscan half configures the overscan kernel, and the vignette half is for tests that build
// a vignette kernel to draw inside it. The zoom and the exposure are set explicitly, to 40 and -2.
State framed_state(const Framing& framing) {
    State state = gate_state("film_gates_academy_super_35mm_137");
    state.overscan.film_orientation = framing.portrait ? 1 : 0;
    state.overscan.lens_zoom.value = 40;
    state.vignette_options.enabled = true;
    state.vignette_options.exposure.value = -2.0f;
    return state;
}

// A told source key keeps the placed picture and the gate layer: a change of what is drawn
// inside assembles nothing and gives what a kernel made afresh for it gives.
TEST(OverscanKernel, AKeptPlacementDrawsANewInteriorAsAFreshRenderWould) {
    for (const Framing& framing : {Framing{"plain", false, false}, Framing{"portrait", true, false},
                                   Framing{"viewported", false, true}}) {
        SCOPED_TRACE(framing.name);
        const State state = framed_state(framing);
        OverscanKernel kernel(queue(), state.overscan, nullptr, nullptr, true, std::string());
        morvanta::VignetteKernel vignette(queue(), state.vignette_options, nullptr, nullptr, true,
                                          std::string());
        // The interior is handed over once. The later change of the vignette's state has to reach
        // the overscan kernel through this same object, as it isn't set again.
        kernel.set_interior(vignette.inside_gate());
        const Image before = framed(kernel, framing, "source");

        morvanta::states::Vignette changed = state.vignette_options;
        changed.exposure.value = -0.5f;
        changed.gradient.size.value *= 0.5f;
        vignette.set_state(changed);
        // The counter is static and shared by the overscan kernels, so it is read just before the
        // render and compared with its value just after. Its absolute value depends on the tests
        // that ran earlier.
        const std::uint64_t layers = OverscanKernel::layers_assembled();
        const Image after = framed(kernel, framing, "source");
        EXPECT_EQ(OverscanKernel::layers_assembled(), layers);
        // Guards the comparison that follows: a kernel that simply gave back its earlier picture
        // would assemble no layer either.
        EXPECT_NE(after.values, before.values) << "the new interior is drawn";

        // Made only after the counter has been compared, because this kernel has nothing kept and
        // must assemble a layer of its own.
        OverscanKernel cold(queue(), state.overscan, nullptr, nullptr, true, std::string());
        const morvanta::VignetteKernel alone(queue(), changed, nullptr, nullptr, true,
                                             std::string());
        cold.set_interior(alone.inside_gate());
        // Compared exactly, mask included: both renders use the same seed, so what was kept has to
        // be bit for bit what would be made again.
        EXPECT_EQ(after.values, framed(cold, framing, nullptr).values);
    }
}

// What the placed picture and the layer follow makes them anew.
TEST(OverscanKernel, ANewSourceOrGateRecordAssemblesTheLayerAgain) {
    struct Case {
        const char* name;
        const char* key;
        std::function<void(morvanta::states::Overscan&)> change;
    };
    // The first two cases leave the state alone and vary the key. The other three keep the key and
    // change one field of the gate's state each, so a field left out of the kernel's comparison
    // fails under its own name.
    const Case cases[] = {
        {"another source", "another source", [](morvanta::states::Overscan&) {}},
        {"no source key (a chain)", nullptr, [](morvanta::states::Overscan&) {}},
        {"gate scale", "source", [](morvanta::states::Overscan& o) { o.scale.value = 30; }},
        {"lens zoom", "source", [](morvanta::states::Overscan& o) { o.lens_zoom.value = 90; }},
        {"shape", "source",
         [](morvanta::states::Overscan& o) { o.gate_shape_id = "film_gate_neat_sharp"; }},
    };
    const Framing framing{"plain", false, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = framed_state(framing);
        OverscanKernel kernel(queue(), state.overscan, nullptr, nullptr, true, std::string());
        // The result is dropped: this render is there to fill what the kernel keeps, so that the
        // second one has something it could wrongly reuse.
        framed(kernel, framing, "source");
        morvanta::states::Overscan changed = state.overscan;
        c.change(changed);
        kernel.set_state(changed);
        const std::uint64_t layers = OverscanKernel::layers_assembled();
        const Image again = framed(kernel, framing, c.key);
        // Exactly one more: zero would mean that a stale layer was used, and two that the work was
        // done twice in one render.
        EXPECT_EQ(OverscanKernel::layers_assembled(), layers + 1);

        OverscanKernel cold(queue(), changed, nullptr, nullptr, true, std::string());
        EXPECT_EQ(again.values, framed(cold, framing, nullptr).values);
    }
}

TEST(OverscanKernel, WithoutAGateItFallsBackAndTellsTheListenersThereIsNoMask) {
    struct Case {
        bool enabled;
        const char* id;
        bool vignette;
    };
    // Two ways to have no gate: the effect switched off while a real id is still set, and the
    // effect on with the id that stands for none. The vignette case shows that the interior is
    // still drawn when there is nothing to frame it.
    const Case cases[] = {
        {false, "film_gates_academy_super_35mm_137", false},
        {false, "film_gates_academy_super_35mm_137", true},
        {true, "film_gates_none", false},
    };
    const Texture source = grey(64, 48, 0.4f);
    for (const auto& c : cases) {
        State state = gate_state(c.id);
        state.overscan.enabled = c.enabled;
        state.vignette_options.enabled = c.vignette;
        const Texture destination = blank(64, 48);
        OverscanKernel kernel(queue(), state.overscan, source, destination, true, std::string());
        // The vignette stage hands itself over as the chain does.
        const morvanta::VignetteKernel stage(queue(), state.vignette_options, nullptr, nullptr,
                                             true, std::string());
        kernel.set_interior(stage.inside_gate());
        // A mask from an earlier gate must not survive.
        kernel.set_mask(grey(64, 48, 0.0f));
        // Added after the stale mask has been set, so the count holds nothing but what `process`
        // itself reports.
        int calls = 0;
        kernel.add_listener([&] { ++calls; });
        kernel.process();
        EXPECT_EQ(calls, 1) << c.id;
        ASSERT_TRUE(kernel.get_mask());
        // No mask is told by a texture of one texel, not by a null pointer. The stale one is 64 x
        // 48, so these sizes also show that it was replaced.
        EXPECT_EQ(kernel.get_mask()->get_width(), 1u);
        EXPECT_EQ(kernel.get_mask()->get_height(), 1u);

        Image expected = read(source);
        // With a vignette the result must be what the vignette kernel gives when run by itself on
        // the same source. Otherwise the source has to come through unchanged.
        if (c.vignette) {
            const Texture alone = blank(64, 48);
            morvanta::VignetteKernel(queue(), state.vignette_options, source, alone, true,
                                     std::string())
                .process();
            expected = read(alone);
            EXPECT_LT(expected.at(0, 0), 0.4f) << "the vignette darkens the corners";
        }
        // Exact, with no tolerance: the fall-back may not resample or otherwise touch a value,
        // alpha included.
        EXPECT_EQ(read(destination).values, expected.values) << c.id << " " << c.vignette;
    }
}

} // namespace
