// The gate's kernels that take a run of texels per work-item against their per-texel forms (probe
// kernels, tests/film/overscan/gate_probes.cl), on random texels of a frame whose width leaves a
// partial run, in both texture storages.
#include "film/overscan/overscan_params.h"
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using opencl::TextureStorage;

// 37 is 4 * 8 + 5 and also 2 * 16 + 5, so with either run length the last work-item of a row has
// five texels to write. A width that is a multiple of 8 would leave the cut-off of a partial run
// untested.
constexpr std::size_t kWidth = 37;
constexpr std::size_t kHeight = 13;
// Must agree with the run length built into the kernels that are started with it. Were it larger
// than theirs, too few work-items would be started and the end of the row would stay unwritten.
constexpr std::size_t kRun = 8;
// The kernels that take sixteen.
constexpr std::size_t kRun16 = 16;
// The forms round alike but for the fused products the compiler makes of each; a texel read in
// the wrong place is off by tenths.
constexpr float kRounding = 1e-5f;

// Compares two pictures float by float. `width` is the row length of the pictures compared, needed
// only to name a texel in the message. The size check is fatal because the loop indexes both
// vectors by the first one's length.
void expect_texels_near(const std::vector<float>& wide, const std::vector<float>& reference,
                        std::size_t width, float tolerance) {
    ASSERT_EQ(wide.size(), reference.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Four floats make a texel. At a width of 37, element 161 is texel 40, reported as column
        // 3, row 1, channel 1.
        const std::size_t texel = i / 4;
        EXPECT_NEAR(wide[i], reference[i], tolerance)
            << "texel " << texel % width << "," << texel / width << " channel " << i % 4;
    }
}

const char* storage_name(TextureStorage storage) {
    return storage == TextureStorage::buffers ? "buffers" : "images";
}

// Work-items across a row of `width` for a kernel that takes `run` texels per work-item.
std::size_t runs(std::size_t width, std::size_t run = kRun) {
    // Rounds up so that a partial run gets a work-item of its own: 37 texels take (37 + 7) / 8 = 5
    // work-items of eight, or (37 + 15) / 16 = 3 of sixteen.
    return (width + run - 1) / run;
}

// Runs `kernel` a run of `run` texels per work-item and `probe` a texel per work-item into
// destinations of width x height, each bound after `source` and before `rest`, and compares what
// they wrote.
void expect_forms_match(const DeviceProgram& p, const char* kernel, const char* probe,
                        std::size_t width, std::size_t height, const Mem& source,
                        const std::vector<Arg>& rest, std::size_t run = kRun) {
    // Two destinations of the same size, one for each form, so that neither can pass on what the
    // other wrote.
    const Mem wide = p.image2d(width, height, {});
    const Mem reference = p.image2d(width, height, {});
    // The same body serves both forms; they differ in the name, the destination and the count of
    // work-items across. The rows are not grouped, so the height is the same for both.
    for (const auto& [name, out, across] :
         {std::tuple{kernel, &wide, runs(width, run)}, std::tuple{probe, &reference, width}}) {
        // The order of binding is fixed: source, destination, then `rest` as the caller built it.
        // A kernel and its probe therefore have to take their remaining arguments in the same
        // order.
        std::vector<Arg> args{arg(source), arg(*out)};
        args.insert(args.end(), rest.begin(), rest.end());
        // A fatal assertion leaves this helper only. The calling test goes on to its next step,
        // with the failure already recorded.
        ASSERT_TRUE(p.run(name, {across, height}, args));
    }
    expect_texels_near(p.read_image(wide, width, height), p.read_image(reference, width, height),
                       width, kRounding);
}

TEST(GateRunForms, OverlayMatchesItsPerTexelForm) {
    using Size = std::array<std::size_t, 2>;
    // The destination has the size of `region`, while the overlay is still laid out over the whole
    // frame. `origin` tells the kernel where in the frame the destination's first texel lies.
    struct Case {
        const char* name;
        Size overlay;
        // The frame's unless it is a single texel.
        Size source;
        // The destination as a region of the frame.
        std::array<std::int32_t, 2> origin;
        Size region;
        float opacity;
        std::array<std::uint32_t, 2> flipped; // horizontally, vertically
    };
    const Size all{kWidth, kHeight};
    // Between them the cases cover both flips, a partial opacity, an overlay smaller than the
    // frame, and a source that matches the frame, is a single texel or has to be resampled. The
    // region of 21 columns from 5 ends at 26, and its last run of eight holds five texels.
    const Case cases[] = {
        {"an overlay of the frame's size", all, all, {0, 0}, all, 1.0f, {0, 0}},
        {"flipped, half opaque", all, all, {0, 0}, all, 0.6f, {1, 1}},
        {"a shorter, narrower overlay repeated", {29, 4}, all, {0, 0}, all, 1.0f, {0, 1}},
        {"a region of the frame", all, all, {5, 3}, {21, 7}, 1.0f, {1, 0}},
        {"a one-texel source", {kWidth, 5}, {1, 1}, {3, 2}, {30, 9}, 1.0f, {0, 0}},
        {"a smaller source, resampled", all, {19, 6}, {0, 0}, all, 1.0f, {0, 0}},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        // Holds the program's build error, if there was one. Stopping here keeps a program that
        // didn't build from showing up as a row of failed kernels.
        ASSERT_EQ(p.error(), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            const Mem source = p.image2d(c.source[0], c.source[1],
                                         random_texels(c.source[0], c.source[1], 0.0f, 1.0f, 3));
            const Mem overlay = p.image2d(c.overlay[0], c.overlay[1],
                                          random_texels(c.overlay[0], c.overlay[1], 0.0f, 1.0f, 4));
            // Centres the overlay in the frame. For the 29 x 4 overlay this is (37 - 29) / 2 = 4
            // and (13 - 4) / 2 = 4.5, so the half texel is covered too. It is worked out in floats
            // because unsigned division would drop that half.
            const std::array<float, 2> offset{
                (static_cast<float>(kWidth) - static_cast<float>(c.overlay[0])) * 0.5f,
                (static_cast<float>(kHeight) - static_cast<float>(c.overlay[1])) * 0.5f};
            // The frame's size, not the destination's: a region has to be drawn as the part of the
            // frame that it is.
            const std::array<std::int32_t, 2> frame{kWidth, kHeight};
            expect_forms_match(p, "kernel_morvanta_overscan_overlay",
                               "probe_overscan_overlay_texel", c.region[0], c.region[1], source,
                               {arg(overlay), arg(c.opacity), arg(c.flipped[0]), arg(c.flipped[1]),
                                arg(offset), arg(c.origin), arg(frame)});
        }
    }
}

TEST(GateRunForms, ViewportOverlayMatchesItsPerTexelForm) {
    // A region placed inside the frame, one reaching past its right and bottom edges, and one
    // from before its top-left.
    const std::array<std::array<float, 2>, 3> offsets{
        {{5.0f, 3.0f}, {20.0f, 8.0f}, {-4.0f, -2.0f}}};
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        // The ground that shows wherever the region doesn't reach: a single opaque black texel in
        // place of a picture.
        const Mem black = p.image2d(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
        const Mem region = p.image2d(23, 7, random_texels(23, 7, 0.0f, 1.0f, 12));
        // The region is 23 x 7. From (5, 3) it ends at (28, 10), inside the frame. From (20, 8) it
        // would end at (43, 15), which puts six columns and two rows outside. From (-4, -2) its
        // first four columns and two rows are lost. A run may thus begin or end in the middle of
        // the region.
        for (const auto& offset : offsets) {
            SCOPED_TRACE("offset " + std::to_string(offset[0]) + ", " + storage_name(storage));
            expect_forms_match(p, "kernel_morvanta_viewport_overlay",
                               "probe_viewport_overlay_texel", kWidth, kHeight, black,
                               {arg(region), arg(offset)});
        }
    }
}

TEST(GateRunForms, VignetteMatchesItsPerTexelForm) {
    struct Case {
        const char* name;
        std::array<float, 2> centre;
        float ratio;
        std::array<std::int32_t, 3> gate; // height, offset, border
        std::array<float, 2> roi_min, roi_max;
    };
    // The first case is the plain one with the centre in the middle. The second moves the centre,
    // takes a negative ratio and narrows the region of interest. The third turns on the three gate
    // values, which are zero in the others.
    const Case cases[] = {
        {"the whole frame", {0.5f, 0.5f}, 0.0f, {0, 0, 0}, {0.0f, 0.0f}, {1.0f, 1.0f}},
        {"an off-centre ellipse in a region",
         {0.3f, 0.6f},
         -0.4f,
         {0, 0, 0},
         {0.2f, 0.1f},
         {0.7f, 0.8f}},
        {"a gate shift", {0.5f, 0.4f}, 0.5f, {8, 3, 2}, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        // The range goes up to 1.2, so values above 1 are compared as well and a form that clamps
        // them would differ from one that doesn't.
        const Mem source =
            p.image2d(kWidth, kHeight, random_texels(kWidth, kHeight, 0.0f, 1.2f, 5));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            // The region of interest and the gate values come from the case, and the rest is
            // fixed. OpenCL's int has 32 bits, so the width is cast from size_t before it is
            // bound.
            expect_forms_match(
                p, "kernel_vignette", "probe_vignette_texel", kWidth, kHeight, source,
                {arg(c.centre), arg(0.1f), arg(0.45f), arg(-1.3f), arg(c.ratio), arg(0.8f),
                 arg(c.gate[0]), arg(c.gate[1]), arg(c.gate[2]), arg(std::int32_t{0}),
                 arg(static_cast<std::int32_t>(kWidth)), arg(c.roi_min), arg(c.roi_max)});
        }
    }
}

TEST(GateRunForms, FramedVignetteMatchesTheVignetteAndTheOverlayInTurn) {
    using Size = std::array<std::size_t, 2>;
    struct Case {
        const char* name;
        Size overlay;
        std::array<std::int32_t, 2> origin;
        Size region;
        std::array<float, 2> centre;
        float ratio;
    };
    const Size all{kWidth, kHeight};
    // The third case combines an overlay smaller than the frame with a region that starts inside
    // it, so both offsets are at work at once. In the last one the region runs from column 20 to
    // 41 in a frame of 37, which leaves four columns with no picture beneath them.
    const Case cases[] = {
        {"an overlay of the frame's size", all, {0, 0}, all, {0.5f, 0.5f}, 0.0f},
        {"a shorter, narrower overlay repeated", {29, 4}, {0, 0}, all, {0.3f, 0.6f}, -0.4f},
        {"a region of the frame", {31, 9}, {5, 3}, {21, 7}, {0.6f, 0.4f}, 0.5f},
        {"a region reaching past the frame's right edge",
         all,
         {20, 4},
         {21, 7},
         {0.4f, 0.5f},
         0.2f},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        const Mem picture =
            p.image2d(kWidth, kHeight, random_texels(kWidth, kHeight, 0.0f, 1.2f, 7));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            const Mem overlay = p.image2d(c.overlay[0], c.overlay[1],
                                          random_texels(c.overlay[0], c.overlay[1], 0.0f, 1.0f, 8));
            // Follows from the overlay's size and the frame's, not the region's: the 31 x 9
            // overlay gets (3, 2) although the destination is 21 x 7.
            const std::array<float, 2> offset{
                (static_cast<float>(kWidth) - static_cast<float>(c.overlay[0])) * 0.5f,
                (static_cast<float>(kHeight) - static_cast<float>(c.overlay[1])) * 0.5f};
            // One list for the framed kernel, its probe and the separate vignette pass. If the
            // values were written out three times, the passes could drift apart and the comparison
            // would blame the kernels.
            const std::vector<Arg> gradient{arg(c.centre), arg(0.1f),    arg(0.45f),
                                            arg(-1.3f),    arg(c.ratio), arg(0.8f)};
            // The framed kernel takes the overlay first, then the gradient, then the overlay's
            // offset and the region's origin. It has no opacity and no flips, so the separate
            // overlay pass below runs with an opacity of 1 and both flips at 0.
            std::vector<Arg> rest{arg(overlay)};
            rest.insert(rest.end(), gradient.begin(), gradient.end());
            rest.push_back(arg(offset));
            rest.push_back(arg(c.origin));
            // This kernel takes sixteen texels per work-item: a region of 21 needs two, the second
            // with five texels.
            expect_forms_match(p, "kernel_vignette_framed", "probe_vignette_framed_texel",
                               c.region[0], c.region[1], picture, rest, kRun16);

            // The two passes it stands for.
            const Mem vignetted = p.image2d(kWidth, kHeight, {});
            std::vector<Arg> vignette{arg(picture), arg(vignetted)};
            vignette.insert(vignette.end(), gradient.begin(), gradient.end());
            // No gate shift: the gate arguments are inert.
            vignette.insert(vignette.end(), 4, arg(std::int32_t{0}));
            vignette.insert(vignette.end(), {arg(static_cast<std::int32_t>(kWidth)),
                                             arg(std::array<float, 2>{0.0f, 0.0f}),
                                             arg(std::array<float, 2>{1.0f, 1.0f})});
            // Has to finish before the overlay pass, which takes this result as its source. Both
            // of the separate passes take eight texels per work-item, so they use the default run
            // length.
            ASSERT_TRUE(p.run("kernel_vignette", {runs(kWidth), kHeight}, vignette));
            const Mem two_passes = p.image2d(c.region[0], c.region[1], {});
            const std::array<std::int32_t, 2> frame{kWidth, kHeight};
            // Reads the vignetted frame and writes just the region, so its result lines up texel
            // by texel with that of the single pass.
            ASSERT_TRUE(p.run("kernel_morvanta_overscan_overlay", {runs(c.region[0]), c.region[1]},
                              {arg(vignetted), arg(two_passes), arg(overlay), arg(1.0f),
                               arg(std::uint32_t{0}), arg(std::uint32_t{0}), arg(offset),
                               arg(c.origin), arg(frame)}));
            // Rendered once more, as the destinations made inside `expect_forms_match` are gone
            // when it returns.
            const Mem one_pass = p.image2d(c.region[0], c.region[1], {});
            std::vector<Arg> framed{arg(picture), arg(one_pass)};
            framed.insert(framed.end(), rest.begin(), rest.end());
            ASSERT_TRUE(
                p.run("kernel_vignette_framed", {runs(c.region[0], kRun16), c.region[1]}, framed));
            expect_texels_near(p.read_image(one_pass, c.region[0], c.region[1]),
                               p.read_image(two_passes, c.region[0], c.region[1]), c.region[0],
                               kRounding);
        }
    }
}

TEST(GateRunForms, TransformationMatchesItsPerTexelForm) {
    struct Case {
        const char* name;
        // The source has a size of its own while the destination is the whole 37 x 13 frame, so a
        // smaller source also tests the resampling.
        std::size_t source_width, source_height;
        float scale_x, scale_y, x, y, angle;
    };
    // The identity catches a plain slip in addressing. The scales below 1 leave part of the frame
    // uncovered, so the black edge falls inside a run. The last case uses two different scales and
    // is the only one with a turn, where the texels of a run no longer come from a single source
    // row.
    const Case cases[] = {
        {"the identity", kWidth, kHeight, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
        {"a zoom and a shift, with a black edge", kWidth, kHeight, 0.83f, 0.83f, 0.07f, -0.11f,
         0.0f},
        {"a zoom of a smaller source, with a black edge", 19, 6, 0.7f, 0.75f, 0.03f, 0.01f, 0.0f},
        {"a turn of a smaller source", 19, 6, 1.2f, 0.9f, -0.05f, 0.02f, 0.3f},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            const Mem source =
                p.image2d(c.source_width, c.source_height,
                          random_texels(c.source_width, c.source_height, 0.0f, 1.0f, 6));
            // Bound in the order the case lists them: both scales, the shift in x and y, then the
            // angle.
            expect_forms_match(p, "kernel_transformation", "probe_transformation_texel", kWidth,
                               kHeight, source,
                               {arg(c.scale_x), arg(c.scale_y), arg(c.x), arg(c.y), arg(c.angle)});
        }
    }
}

TEST(GateRunForms, RegionPlacedStraightMatchesItsFrameMadeAndPlacedInTurn) {
    struct Case {
        const char* name;
        std::array<std::size_t, 2> region;
        std::array<std::int32_t, 2> origin;
        float scale, x, y;
    };
    // The second region ends at (28, 10), well inside the frame. The third ends at 18 + 19 = 37
    // and 7 + 6 = 13, exactly in the frame's corner, where reading one texel too far would leave
    // both the region and the frame.
    const Case cases[] = {
        {"the whole frame, shifted", {kWidth, kHeight}, {0, 0}, 1.0f, 0.03f, 0.0f},
        {"a region inside, zoomed out to a black edge", {23, 7}, {5, 3}, 0.83f, 0.07f, -0.11f},
        {"a region at the bottom right, zoomed in", {19, 6}, {18, 7}, 1.3f, -0.02f, 0.05f},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            const Mem region = p.image2d(c.region[0], c.region[1],
                                         random_texels(c.region[0], c.region[1], 0.0f, 1.0f, 9));
            // Shared by the comparison with the probe and by the single pass below, so both place
            // the region alike. There is one scale for both axes and no angle.
            const std::vector<Arg> move{arg(c.scale), arg(c.x), arg(c.y), arg(c.origin)};
            expect_forms_match(p, "kernel_transformation_region",
                               "probe_transformation_region_texel", kWidth, kHeight, region, move,
                               kRun16);

            // The two passes it stands for.
            const Mem black = p.image2d(1, 1, {0.0f, 0.0f, 0.0f, 1.0f});
            const Mem frame = p.image2d(kWidth, kHeight, {});
            // The same origin as in `move`, turned into floats because the viewport overlay takes
            // a fractional offset.
            const std::array<float, 2> offset{static_cast<float>(c.origin[0]),
                                              static_cast<float>(c.origin[1])};
            ASSERT_TRUE(p.run("kernel_morvanta_viewport_overlay", {runs(kWidth), kHeight},
                              {arg(black), arg(frame), arg(region), arg(offset)}));
            const Mem two_passes = p.image2d(kWidth, kHeight, {});
            // The general kernel wants a scale per axis and an angle, so the one scale is passed
            // twice and the angle is 0. It reads the frame with its black surround, which the
            // single pass has to supply for itself.
            ASSERT_TRUE(p.run("kernel_transformation", {runs(kWidth), kHeight},
                              {arg(frame), arg(two_passes), arg(c.scale), arg(c.scale), arg(c.x),
                               arg(c.y), arg(0.0f)}));
            // The single pass goes straight from the region to the frame, with no texture of the
            // frame's size in between.
            const Mem one_pass = p.image2d(kWidth, kHeight, {});
            std::vector<Arg> args{arg(region), arg(one_pass)};
            args.insert(args.end(), move.begin(), move.end());
            ASSERT_TRUE(
                p.run("kernel_transformation_region", {runs(kWidth, kRun16), kHeight}, args));
            expect_texels_near(p.read_image(one_pass, kWidth, kHeight),
                               p.read_image(two_passes, kWidth, kHeight), kWidth, kRounding);
        }
    }
}

TEST(GateRunForms, LayerAndMaskMatchTheirPerTexelForm) {
    // Pieces of their own sizes around a frame, strips offset down and the right one starting
    // inside the right piece; a darkening and a brightening exposure.
    for (const float exposure : {-0.7f, 0.4f}) {
        for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
            SCOPED_TRACE("exposure " + std::to_string(exposure) + ", " + storage_name(storage));
            const DeviceProgram& p = DeviceProgram::get({}, storage);
            ASSERT_EQ(p.error(), "");
            // Six pieces in the order the kernel binds them. The first three widths fill a row of
            // the frame: 6 + 26 + 5 = 37. None of those widths is a multiple of 16, so the seams
            // between pieces fall inside runs. The last two are the strips, 3 and 4 wide and
            // shorter than the frame.
            const std::array<std::array<std::size_t, 2>, 6> sizes{
                {{6, kHeight}, {5, kHeight}, {26, 4}, {26, 3}, {3, 9}, {4, 9}}};
            std::vector<Mem> pieces;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                pieces.push_back(p.image2d(
                    sizes[i][0], sizes[i][1],
                    random_texels(sizes[i][0], sizes[i][1], 0.0f, 1.0f, 20 + unsigned(i))));
            }
            // Opacity and strip opacities are set to different values, 0.9, 1 and 0.5, so that a
            // form which mixes them up gives another result.
            overscan_params_t params;
            params.opacity = 0.9f;
            params.perforation.l_offset[1] = 0.15f;
            // Puts the right strip, four wide, at column 33, where it ends flush with the frame.
            // The right piece covers columns 32 to 36, so the strip begins one column inside it.
            params.perforation.r_offset[0] = 1.0f - 4.0f / kWidth;
            params.perforation.r_offset[1] = 0.3f;
            params.perforation.left_opacity = 1.0f;
            params.perforation.right_opacity = 0.5f;
            params.perforation.exposure = exposure;
            const Mem record = p.buffer(sizeof params, &params);
            // Fills the source slot, which the kernel's argument list has and the probe's doesn't.
            const Mem unused = p.image2d(1, 1, {});
            const Mem layer = p.image2d(kWidth, kHeight, {});
            const Mem mask = p.image2d(kWidth, kHeight, {});
            const Mem layer_reference = p.image2d(kWidth, kHeight, {});
            const Mem mask_reference = p.image2d(kWidth, kHeight, {});
            // The two lists are built side by side because they differ at the front: the kernel
            // takes a source before its destination and the probe starts with the destination.
            // From the pieces on they are the same.
            std::vector<Arg> run_args{arg(unused), arg(layer)};
            std::vector<Arg> reference_args{arg(layer_reference)};
            for (const Mem& piece : pieces) {
                run_args.push_back(arg(piece));
                reference_args.push_back(arg(piece));
            }
            // The mask is a second output, bound after the six pieces and before the parameter
            // record. One run of the kernel writes both the layer and the mask, and both are
            // compared.
            run_args.push_back(arg(mask));
            run_args.push_back(arg(record));
            reference_args.push_back(arg(mask_reference));
            reference_args.push_back(arg(record));
            // The kernel is started with a work-item per sixteen texels, which for 37 columns is
            // three, and the probe with one per texel.
            ASSERT_TRUE(
                p.run("kernel_morvanta_overscan", {runs(kWidth, kRun16), kHeight}, run_args));
            ASSERT_TRUE(p.run("probe_overscan_layer_texel", {kWidth, kHeight}, reference_args));
            expect_texels_near(p.read_image(layer, kWidth, kHeight),
                               p.read_image(layer_reference, kWidth, kHeight), kWidth, kRounding);
            expect_texels_near(p.read_image(mask, kWidth, kHeight),
                               p.read_image(mask_reference, kWidth, kHeight), kWidth, kRounding);
        }
    }
}

TEST(GateRunForms, MaskDrawnWhereItIsPublishedMatchesTheLayersMaskLaidOverWhiteAndCut) {
    using Size = std::array<std::size_t, 2>;
    struct Case {
        const char* name;
        Size layer;
        // The part of the layer laid over the frame.
        std::array<std::size_t, 2> cut_origin;
        Size cut;
        // The published region of the frame.
        std::array<std::int32_t, 2> origin;
        Size region;
    };
    const Size all{kWidth, kHeight};
    // The layer equals the frame in the first case, is smaller and repeats in the second, and is
    // larger in the third. There the cut of 37 x 13 from (1, 2) ends at (38, 15), inside the 41 x
    // 17 layer.
    const Case cases[] = {
        {"a layer of the frame's size", all, {0, 0}, all, {0, 0}, all},
        {"a shorter, narrower layer repeated", {29, 5}, {0, 0}, {29, 5}, {0, 0}, all},
        // A region from the frame's left edge, so that it holds the left strip.
        {"a larger layer cut, a region of the frame", {41, 17}, {1, 2}, all, {0, 3}, {30, 7}},
    };
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        const DeviceProgram& p = DeviceProgram::get({}, storage);
        ASSERT_EQ(p.error(), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + storage_name(storage));
            const std::size_t w = c.layer[0];
            const std::size_t h = c.layer[1];
            // The sizes follow the layer, not the frame, and again fill a row: 6 + (w - 11) + 5 =
            // w. A layer must be more than 11 wide and 4 high for these to be valid. At 29 x 5 the
            // middle pieces are 18 wide and the strips a single texel high.
            const std::array<std::array<std::size_t, 2>, 6> sizes{
                {{6, h}, {5, h}, {w - 11, 4}, {w - 11, 3}, {3, h - 4}, {4, h - 4}}};
            std::vector<Mem> pieces;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                pieces.push_back(p.image2d(
                    sizes[i][0], sizes[i][1],
                    random_texels(sizes[i][0], sizes[i][1], 0.0f, 1.0f, 30 + unsigned(i))));
            }
            overscan_params_t params;
            params.perforation.l_offset[1] = 0.15f;
            // Flush with the right edge of the layer, whose width stands in for the frame's here.
            params.perforation.r_offset[0] = 1.0f - 4.0f / static_cast<float>(w);
            params.perforation.r_offset[1] = 0.3f;
            params.perforation.right_opacity = 0.5f;
            const Mem record = p.buffer(sizeof params, &params);
            const Mem unused = p.image2d(1, 1, {});

            // Today's three steps: the layer's mask, cut, laid over white.
            const Mem layer = p.image2d(w, h, {});
            const Mem layer_mask = p.image2d(w, h, {});
            std::vector<Arg> assemble{arg(unused), arg(layer)};
            for (const Mem& piece : pieces) {
                assemble.push_back(arg(piece));
            }
            assemble.push_back(arg(layer_mask));
            assemble.push_back(arg(record));
            ASSERT_TRUE(p.run("kernel_morvanta_overscan", {runs(w, kRun16), h}, assemble));
            // Read back because the cut is made on the host, row by row, and then sent to the
            // device as a picture of its own.
            const std::vector<float> whole = p.read_image(layer_mask, w, h);
            std::vector<float> cut;
            for (std::size_t y = 0; y < c.cut[1]; ++y) {
                const auto row =
                    whole.begin() +
                    static_cast<std::ptrdiff_t>(((y + c.cut_origin[1]) * w + c.cut_origin[0]) * 4);
                // A row of the cut begins at float ((y + cut y) * w + cut x) * 4 of the layer. For
                // the 41 wide layer cut from (1, 2) the first row begins at (2 * 41 + 1) * 4 = 332
                // and is 37 * 4 = 148 floats long.
                cut.insert(cut.end(), row, row + static_cast<std::ptrdiff_t>(c.cut[0] * 4));
            }
            const Mem cut_mask = p.image2d(c.cut[0], c.cut[1], cut);
            const Mem white = p.image2d(1, 1, {1.0f, 1.0f, 1.0f, 1.0f});
            // Centres the cut part, not the whole layer. A cut of the frame's size gets (0, 0),
            // and the 29 x 5 one gets (4, 4). The direct kernel below is given the same offset.
            const std::array<float, 2> offset{
                (static_cast<float>(kWidth) - static_cast<float>(c.cut[0])) * 0.5f,
                (static_cast<float>(kHeight) - static_cast<float>(c.cut[1])) * 0.5f};
            const std::array<std::int32_t, 2> frame{kWidth, kHeight};
            // Has the size of the published region, while the overlay pass is told the frame's
            // size and the region's origin, so the cut is laid out over the whole frame first.
            const Mem reference = p.image2d(c.region[0], c.region[1], {});
            ASSERT_TRUE(
                p.run("kernel_morvanta_overscan_overlay", {runs(c.region[0]), c.region[1]},
                      {arg(white), arg(reference), arg(cut_mask), arg(1.0f), arg(std::uint32_t{0}),
                       arg(std::uint32_t{0}), arg(offset), arg(c.origin), arg(frame)}));

            const Mem mask = p.image2d(c.region[0], c.region[1], {});
            // The mask is the kernel's destination here, where the assembling kernel writes the
            // layer and has the mask as a second output. The unused texel again takes the source
            // slot.
            std::vector<Arg> direct{arg(unused), arg(mask)};
            for (const Mem& piece : pieces) {
                direct.push_back(arg(piece));
            }
            // The case holds its sizes as size_t and the kernel wants pairs of 32-bit ints. These
            // aren't constants, so without the casts the braces would be a narrowing conversion
            // and wouldn't compile.
            const auto pair = [](std::size_t a, std::size_t b) {
                return std::array<std::int32_t, 2>{static_cast<std::int32_t>(a),
                                                   static_cast<std::int32_t>(b)};
            };
            // After the pieces come the parameter record, the layer's size, the origin and size of
            // the cut, the cut's offset in the frame and the origin of the published region. With
            // these the kernel can go from a published texel back to the layer in one step.
            direct.insert(direct.end(),
                          {arg(record), arg(pair(w, h)),
                           arg(pair(c.cut_origin[0], c.cut_origin[1])),
                           arg(pair(c.cut[0], c.cut[1])), arg(offset), arg(c.origin)});
            ASSERT_TRUE(p.run("kernel_morvanta_overscan_mask",
                              {runs(c.region[0], kRun16), c.region[1]}, direct));
            // What is drawn directly must equal the three steps over the whole region, strips and
            // seams included, within the tolerance for rounding used by the other tests here.
            expect_texels_near(p.read_image(mask, c.region[0], c.region[1]),
                               p.read_image(reference, c.region[0], c.region[1]), c.region[0],
                               kRounding);
        }
    }
}

} // namespace
} // namespace morvanta::test
