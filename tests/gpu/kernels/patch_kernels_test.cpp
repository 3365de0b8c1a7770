// The damage patch kernels on the real device: the pass plan and its dispatch log, one patch
// placed through frozen choices (where it draws, polarity, a patch outside, tiles of the full
// frame), a pass that draws nothing, the texture choice over the size classes, the patch count
// rule, frozen renders, and the copies that stand in when nothing can be drawn.
#include "core/states/dev_trace.h"
#include "core/states/hash.h"
#include "film/resources/patch_repo.h"
#include "gpu/kernels/patch_kernel.h"
#include "gpu/kernels/patch_params_cache.h"
#include "gpu/kernels/patch_random.h"
#include "gpu/kernels/warp_matrix.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <set>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using Texture = std::shared_ptr<TextureHolder>;
using impl::patch_params_cache;

// A one-picture bundle: a white square of `side` texels.
std::shared_ptr<PatchBundle> white_bundle(const char* id, int side) {
    // PNG is lossless, so the decoded texels are still exactly 255. That is what lets the tests
    // below compare a drawn white patch with exactly 1.
    std::vector<std::uint8_t> png;
    cv::imencode(".png", cv::Mat(side, side, CV_8UC3, cv::Scalar(255, 255, 255)), png);
    states::PatchState kind;
    kind.id = id;
    return std::make_shared<PatchBundle>(kind, ImageBank{png}, 0, std::vector<std::int32_t>{});
}

const std::shared_ptr<PatchBundle>& repository_bundle(const char* id) {
    // The lookup key is the 64-bit FNV-1a hash of the id, not the string itself, so the id has to
    // match the one the bundle was stored under letter for letter.
    return get_bundle(*patch_repo(), fnv1a_64(id));
}

// One patch of the white bundle, drawn at its own size on a frame of `reference` texels.
states::PatchState single_patch(const char* id, std::int64_t reference) {
    // The sliders not set here keep their defaults. With the extent equal to the frame's width,
    // one picture texel covers one frame texel: a 16 texel square stays 16 wide on a 256 texel
    // frame when the extent is 256.
    states::PatchState patch;
    patch.id = id;
    patch.amount.value = 1;
    patch.extent = reference;
    return patch;
}

// `count` patches of the white bundle `id`, `opacity` of them, with no choices frozen yet.
states::PatchState several_patches(const char* id, std::int64_t reference, int count,
                                   float opacity) {
    // The cache is shared by the whole process and the first value locked in a slot wins, so old
    // choices go first. Callers must therefore lock their patches after this call, since a clear
    // later on would drop them again.
    patch_params_cache::clear(get_patch_params_cache());
    states::PatchState patch = single_patch(id, reference);
    patch.amount.value = static_cast<float>(count);
    patch.opacity.value = opacity;
    return patch;
}

// The frozen choices of patch `index`: centred on `position` (normalised), upright, `scale` times
// its size.
void lock_patch(const states::PatchState& patch, float x, float y, bool inverse, float scale = 1.0f,
                std::uint64_t index = 0) {
    // Fields not set below stay zero, the angle among them. The warp cannot be left that way: an
    // all-zero matrix draws nothing, hence the explicit identity.
    patch_params_t params{};
    params.position[0] = x;
    params.position[1] = y;
    params.scale[0] = params.scale[1] = scale;
    const auto identity = make_warp_matrix({}, false);
    std::copy(identity.begin(), identity.end(), params.warp);
    params.inverse = inverse ? 1u : 0u;
    // The slot is found by the patch's id, its three keying sliders and `index`, so the state
    // drawn later has to agree in all of these. If the slot is already taken, this call changes
    // nothing and the older record stays in force.
    patch_params_cache::lock_patch_params(get_patch_params_cache(), params, patch, index);
}

// The frame in a texture of `format`: rgba32float or rgba16float.
Texture upload_as(const Image& frame, TextureDesc::PixelFormat format) {
    // The other branch converts to half floats whatever `format` says, so rgba16float is the one
    // other format that may be passed. The conversion rounds, so a downloaded half float frame can
    // differ from the one handed in.
    if (format == TextureDesc::PixelFormat::rgba32float) {
        return upload(frame);
    }
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(frame.width);
    desc.height = static_cast<std::size_t>(frame.height);
    desc.pixel_format = format;
    const std::vector<_Float16> halves(frame.rgba.begin(), frame.rgba.end());
    return TextureHolder::Make(queue(), desc, halves.data());
}

// Draws `frame` into a separate new texture and returns that texture's contents. In the options
// the first flag jitters the patch count, the second takes the choices from the shared cache, and
// the third is the mask. The default, no jitter but frozen, is what makes the records set by
// lock_patch take effect.
Image draw(const states::PatchState& patch, const std::shared_ptr<PatchBundle>& bundle,
           const Image& frame, PatchOptions options = {false, true, nullptr},
           const std::shared_ptr<ViewPortHolder>& viewport = nullptr,
           TextureDesc::PixelFormat format = TextureDesc::PixelFormat::rgba32float) {
    const Texture destination = upload_as(Image(frame.width, frame.height), format);
    PatchKernel kernel(queue(), patch, bundle, options, upload_as(frame, format), destination, true,
                       "");
    // The viewport has to be in place before process, which places the patches. Null stands for a
    // frame that is not a tile.
    kernel.set_viewport(viewport);
    kernel.process();
    return download(destination);
}

// Full passes of six come first and the remainder forms a last, smaller pass: 17 gives 6, 6 and 5,
// while 12 divides evenly and gets no empty third pass. The plan is checked as a plain function
// and then against what the device was really given.
TEST(PatchKernel, PassPlansRunSixPatchesAPassThenTheRest) {
    const struct {
        std::uint64_t n;
        std::vector<std::string> plan;
    } cases[] = {
        {1, {"kernel_morvanta_patch_windows x1"}},
        {6, {"kernel_morvanta_patch_windows x6"}},
        {7, {"kernel_morvanta_patch_windows x6", "kernel_morvanta_patch_windows x1"}},
        {12, {"kernel_morvanta_patch_windows x6", "kernel_morvanta_patch_windows x6"}},
        {17,
         {"kernel_morvanta_patch_windows x6", "kernel_morvanta_patch_windows x6",
          "kernel_morvanta_patch_windows x5"}},
    };
    const auto& dust = repository_bundle("dust");
    const Texture frame = upload(Image(8, 8, {0.5f, 0.5f, 0.5f, 1}));
    for (const auto& c : cases) {
        EXPECT_EQ(impl::patch_pass_plan(c.n), c.plan) << c.n;
        // The same plan runs on the device; ping and pong keep every pass off its own output.
        states::PatchState patch = dust->definition();
        patch.amount.value = static_cast<float>(c.n);
        // Without jitter the amount is the exact patch count, so the log can be compared with the
        // plan word for word.
        PatchKernel kernel(queue(), patch, dust, {false, false, nullptr}, frame,
                           upload(Image(8, 8)), true, "");
        kernel.process();
        EXPECT_EQ(kernel.dispatch_log(), c.plan) << c.n;
    }
}

// Both sides are painted on a 20 by 20 grid. The expected grid holds 1 wherever at least one
// window lies, and the counted grid adds one for each returned rectangle over a texel. Equality
// thus rules out gaps, texels outside the windows and texels covered twice. In the last case the
// union is 36 + 18 + 25 = 79 texels, as the equal window and the empty one add none.
TEST(PatchKernel, CoverWindowsCoversEachTexelOfTheWindowsOnce) {
    using impl::PatchWindow;
    const struct {
        const char* name;
        std::vector<PatchWindow> windows;
    } cases[] = {
        {"none", {}},
        {"one", {{3, 4, 5, 6}}},
        {"apart", {{0, 0, 4, 4}, {10, 12, 5, 3}}},
        {"nested", {{2, 2, 12, 12}, {5, 6, 3, 2}}},
        {"crossing", {{0, 5, 20, 4}, {8, 0, 3, 20}, {6, 3, 9, 9}}},
        {"equal, touching and an empty one",
         {{1, 1, 6, 6}, {1, 1, 6, 6}, {7, 1, 3, 6}, {4, 4, 0, 3}, {15, 15, 5, 5}}},
    };
    for (const auto& c : cases) {
        // Windows added to the table must stay inside 20 by 20, because the loops index the grid
        // without a bounds check. The window at 15, 15 of size 5 just fits.
        std::vector<int> expected(20 * 20, 0);
        for (const PatchWindow& w : c.windows) {
            for (int y = w.y; y < w.y + w.height; ++y) {
                for (int x = w.x; x < w.x + w.width; ++x) {
                    expected[y * 20 + x] = 1;
                }
            }
        }
        std::vector<int> counted(20 * 20, 0);
        for (const PatchWindow& r : impl::cover_windows(c.windows)) {
            // An empty rectangle would add nothing to the counts and so slip through the
            // comparison below; these two checks are what catches it.
            ASSERT_GT(r.width, 0) << c.name;
            ASSERT_GT(r.height, 0) << c.name;
            for (int y = r.y; y < r.y + r.height; ++y) {
                for (int x = r.x; x < r.x + r.width; ++x) {
                    ++counted[y * 20 + x];
                }
            }
        }
        EXPECT_EQ(counted, expected) << c.name;
    }
}

// One pass draws its six patches as six passes of one would, bit for bit: where they overlap
// each texel takes them in order (a light patch under a dark one differs from the reverse),
// also where a window leaves the frame, and on half floats each patch draws on what the one
// before it stored.
TEST(PatchKernel, APassDrawsItsPatchesAsOnePassEachWould) {
    // The first three places overlap, with a dark patch between two light ones, so a change of
    // order shows in the result. The last two lie by the right and left edges, where the window is
    // cut.
    const struct {
        float x, y;
        bool inverse;
    } places[] = {{0.30f, 0.40f, false}, {0.36f, 0.46f, true},  {0.33f, 0.43f, false},
                  {0.75f, 0.20f, true},  {0.97f, 0.95f, false}, {0.02f, 0.6f, true}};
    const auto bundle = white_bundle("white8-pass", 8);
    // Partly opaque, so that no overlap saturates what the patches before it left.
    const states::PatchState six = several_patches("white8-pass", 96, 6, 37);
    // All six records share one id and differ by slot index, which is how a single pass finds its
    // own patches.
    for (std::uint64_t i = 0; i < 6; ++i) {
        lock_patch(six, places[i].x, places[i].y, places[i].inverse, 1.5f, i);
    }
    const Image frame = Image::noise(61, 47, 9);
    for (const auto format :
         {TextureDesc::PixelFormat::rgba32float, TextureDesc::PixelFormat::rgba16float}) {
        // Uploading and downloading first rounds the noise to what the format can hold. Both ways
        // of drawing then start from the same values, and a difference at the end can only come
        // from the drawing.
        const Image start = download(upload_as(frame, format));
        Image expected = start;
        // Each single patch gets an id of its own because all of them use slot 0; under one id the
        // first place would win for all six. The second format locks the same ids again, which is
        // harmless as the values are the same.
        for (std::uint64_t i = 0; i < 6; ++i) {
            const std::string id = "white8-pass-" + std::to_string(i);
            states::PatchState one = single_patch(id.c_str(), 96);
            one.opacity.value = six.opacity.value;
            lock_patch(one, places[i].x, places[i].y, places[i].inverse, 1.5f);
            // The output of one patch is the input of the next, which gives the reference: six
            // separate draws, each reading what the one before it stored.
            expected = draw(one, bundle, expected, {false, true, nullptr}, nullptr, format);
        }
        // Guards against a comparison that would also hold if neither way drew anything.
        ASSERT_NE(expected.rgba, start.rgba);
        EXPECT_EQ(draw(six, bundle, start, {false, true, nullptr}, nullptr, format).rgba,
                  expected.rgba)
            << static_cast<int>(format);
    }
}

// A pass whose patches all miss the frame draws nothing: the next one reads the source, into
// another texture as in place.
TEST(PatchKernel, APassThatDrawsNothingHandsTheSourceOn) {
    const auto bundle = white_bundle("white8-missing", 8);
    // Seven patches make two passes. Slots 0 to 5 fill the first and all lie off the frame; slot 6
    // is alone in the second and is the only one that shows.
    const states::PatchState seven = several_patches("white8-missing", 96, 7, 60);
    for (std::uint64_t i = 0; i < 6; ++i) {
        lock_patch(seven, 2.0f + static_cast<float>(i), -1.0f, false, 1.0f, i);
    }
    lock_patch(seven, 0.4f, 0.6f, false, 1.5f, 6);
    // A different id is needed here: this patch uses slot 0, which under the first id already
    // holds a place outside the frame.
    states::PatchState one = single_patch("white8-missing-one", 96);
    one.opacity.value = seven.opacity.value;
    lock_patch(one, 0.4f, 0.6f, false, 1.5f);
    const Image frame = Image::noise(53, 41, 3);
    const Image expected = draw(one, bundle, frame);
    ASSERT_NE(expected.rgba, frame.rgba);

    EXPECT_EQ(draw(seven, bundle, frame).rgba, expected.rgba) << "into another texture";
    const Texture image = upload(frame);
    // With one texture as both source and destination, the visible second pass still has to start
    // from the untouched frame and leave its result in that same texture.
    PatchKernel in_place(queue(), seven, bundle, {false, true, nullptr}, image, image, true, "");
    in_place.process();
    // A pass that finds nothing to draw still counts as run, so both passes are in the log.
    EXPECT_EQ(in_place.dispatch_log().size(), 2u);
    EXPECT_EQ(download(image).rgba, expected.rgba) << "in place";
}

// The centre lies at 0.5 * 256 = 128 and half the side is 8, so the square takes texels 120 to 135
// both ways. The comparison is exact inside and outside, so a soft edge or a shift by one texel
// fails.
TEST(PatchKernel, AWhitePatchChangesOnlyItsOwnSquare) {
    const auto bundle = white_bundle("white16", 16);
    const states::PatchState patch = single_patch("white16", 256);
    patch_params_cache::clear(get_patch_params_cache());
    lock_patch(patch, 0.5f, 0.5f, false);
    const Image black(256, 256, {0, 0, 0, 1});
    const Image result = draw(patch, bundle, black);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bool inside = x >= 120 && x < 136 && y >= 120 && y < 136;
            const Rgba expected = inside ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
            ASSERT_EQ(result.read(x, y), expected) << x << ", " << y;
        }
    }
}

// The square is centred at 32 and takes texels 24 to 39. The alpha starts at 0.75 rather than 1,
// so a kernel that wrote an opaque alpha would be noticed. Inside, a small remainder below 0.02 is
// allowed; outside, the texels must be exactly as before.
TEST(PatchKernel, AnInversePatchDarkensAndKeepsTheAlpha) {
    const auto bundle = white_bundle("white16-inverse", 16);
    const states::PatchState patch = single_patch("white16-inverse", 64);
    patch_params_cache::clear(get_patch_params_cache());
    lock_patch(patch, 0.5f, 0.5f, true);
    const Image white(64, 64, {1, 1, 1, 0.75f});
    const Image result = draw(patch, bundle, white);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 24 && x < 40 && y >= 24 && y < 40;
            const Rgba p = result.read(x, y);
            EXPECT_EQ(p[3], 0.75f) << x << ", " << y;
            if (inside) {
                EXPECT_LT(std::max({p[0], p[1], p[2]}), 0.02f) << x << ", " << y;
            } else {
                EXPECT_EQ(p, white.read(x, y)) << x << ", " << y;
            }
        }
    }
}

TEST(PatchKernel, APatchWhollyOutsideLeavesTheFrameBitIdentical) {
    const auto bundle = white_bundle("white16-outside", 16);
    const states::PatchState patch = single_patch("white16-outside", 64);
    patch_params_cache::clear(get_patch_params_cache());
    // On this 64 by 48 frame the centre lands at x = 128, y = -48, far more than the patch's size
    // beyond the border.
    lock_patch(patch, 2.0f, -1.0f, false);
    const Image frame = Image::noise(64, 48, 4);
    EXPECT_EQ(draw(patch, bundle, frame).rgba, frame.rgba);
}

// Enlarged past its own square, a patch fills the whole box its kernel lets through (four times
// its size across, set off by half its size): the texels drawn reach every edge of that box,
// also where the frame cuts it.
TEST(PatchKernel, AnEnlargedPatchFillsItsWholeWindow) {
    // At scale 8 the square is 32 texels across, more than the box of 4 * 4 = 16, so the box sets
    // the limits. For the centre 32, 24 it runs from 32 - 2 - 8 = 22 to 32 - 2 + 8 = 38 across and
    // from 14 to 30 down. Fractions widen it: x = 0.02 * 64 = 1.28 ends at 7.28, so texel 8 is the
    // last, and the negative left end is cut to 0.
    const auto bundle = white_bundle("white4-enlarged", 4);
    const states::PatchState patch = single_patch("white4-enlarged", 64);
    const struct {
        float x, y;
        int left, top, right, bottom; // inclusive
    } cases[] = {
        {0.5f, 0.5f, 22, 14, 38, 30},
        {0.02f, 0.5f, 0, 14, 8, 30},
        {0.98f, 0.98f, 52, 37, 63, 47},
    };
    for (const auto& c : cases) {
        // The three cases share one slot, so without a clear the first place would be used for all
        // of them.
        patch_params_cache::clear(get_patch_params_cache());
        lock_patch(patch, c.x, c.y, false, 8.0f);
        const Image result = draw(patch, bundle, Image(64, 48, {0, 0, 0, 1}));
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                const Rgba expected = inside ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
                ASSERT_EQ(result.read(x, y), expected)
                    << c.x << ", " << c.y << ": " << x << ", " << y;
            }
        }
    }
}

// The record a failed lookup of frozen choices gives: a warp that sends every point to infinity.
TEST(PatchKernel, TheAllZeroRecordDrawsNothing) {
    const auto bundle = white_bundle("white16-zero", 16);
    const states::PatchState patch = single_patch("white16-zero", 64);
    patch_params_cache::clear(get_patch_params_cache());
    // The record is locked directly because lock_patch would fill in an identity warp. Drawing
    // must accept it and leave the noise untouched bit for bit.
    patch_params_cache::lock_patch_params(get_patch_params_cache(), patch_params_t{}, patch, 0);
    const Image frame = Image::noise(64, 48, 6);
    EXPECT_EQ(draw(patch, bundle, frame).rgba, frame.rgba);
}

TEST(PatchKernel, ATileDrawsItsPartOfTheFullFrame) {
    // The patch covers texels 56 to 71 of the full frame, so texels 0 to 7 of the right half are
    // white. The tile is drawn from its own 64 texel wide source, yet position and size must
    // follow the 128 texel frame.
    const auto bundle = white_bundle("white16-tile", 16);
    const states::PatchState patch = single_patch("white16-tile", 128);
    patch_params_cache::clear(get_patch_params_cache());
    // Across the tile's left edge: half of it falls in the tile.
    lock_patch(patch, 0.5f, 0.5f, false);
    const Image black(128, 128, {0, 0, 0, 1});
    const Image full = draw(patch, bundle, black);
    // The pairs are the tile's origin and size as fractions of the frame, then the full frame and
    // the tile in texels.
    const auto right_half = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.5f, 0.0f}, ViewPortHolder::Pair{0.5f, 1.0f},
        ViewPortHolder::Pair{128, 128}, ViewPortHolder::Pair{64, 128});
    const Image tile =
        draw(patch, bundle, Image(64, 128, {0, 0, 0, 1}), {false, true, nullptr}, right_half);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(tile.read(x, y), full.read(x + 64, y)) << x << ", " << y;
        }
    }
    // The loop above would also pass if both renders were black; this texel of the patch shows
    // that something was drawn in the tile.
    EXPECT_EQ(tile.read(0, 64), (Rgba{1, 1, 1, 1}));
}

// A width tells which size class a picture came from, so the test fixes how the slots are shared
// out without fixing which picture of a class is taken. The number of slots can be smaller than
// the amount: 4 patches at balance 50 use three textures.
TEST(PatchKernel, TexturesFollowTheSizeBalance) {
    const auto& dust = repository_bundle("dust");
    const struct {
        float size_balance;
        float amount;
        // Widths of the chosen pictures, in slot order.
        std::vector<std::size_t> widths;
    } cases[] = {
        // Weights 1 and 0.5: sum 6, two of the smallest and one of the next.
        {50, 4, {16, 16, 32}},
        {0, 4, {16, 16, 16, 16}},
        // Every class weighs 1: a quarter each.
        {100, 8, {16, 16, 32, 32, 64, 64, 128, 128}},
    };
    const Texture frame = upload(Image(8, 8));
    for (const auto& c : cases) {
        states::PatchState patch = dust->definition();
        patch.size_balance.value = c.size_balance;
        patch.amount.value = c.amount;
        PatchKernel kernel(queue(), patch, dust, {false, false, nullptr}, frame,
                           upload(Image(8, 8)), true, "");
        kernel.process();
        std::vector<std::size_t> widths;
        for (const auto& texture : kernel.get_impl()->textures) {
            widths.push_back(texture->get_width());
        }
        EXPECT_EQ(widths, c.widths) << c.size_balance;
    }
}

// The share of dark patches is checked as an exact count, not as a likelihood. Even at 100 one
// patch in ten stays light, at 50 four are dark, and at 0 none is.
TEST(PatchKernel, TheWhiteBlackBalanceSetsTheInversePatches) {
    const auto& dust = repository_bundle("dust");
    const Texture frame = upload(Image(8, 8));
    const struct {
        float negative_balance;
        int inverse;
    } cases[] = {{100, 9}, {50, 4}, {0, 0}};
    for (const auto& c : cases) {
        states::PatchState patch = dust->definition();
        patch.amount.value = 10;
        patch.negative_balance.value = c.negative_balance;
        PatchKernel kernel(queue(), patch, dust, {false, false, nullptr}, frame, frame, true, "");
        // A single pass object is asked for ten records in a row, one for each patch of the
        // amount. Nothing is dispatched, so source and destination can be the same texture.
        impl::PatchNxKernel pass(queue(), 0, 1, kernel.get_impl(), frame, true, "");
        int inverse = 0;
        for (int i = 0; i < 10; ++i) {
            inverse += static_cast<int>(pass.make_patch_params().inverse);
        }
        EXPECT_EQ(inverse, c.inverse) << c.negative_balance;
    }
}

TEST(PatchKernel, ScratchesAreNeverTurnedOrWarped) {
    const auto& scratches = repository_bundle("scratches");
    const Texture frame = upload(Image(8, 8));
    PatchKernel kernel(queue(), scratches->definition(), scratches, {false, false, nullptr}, frame,
                       frame, true, "");
    impl::PatchNxKernel pass(queue(), 0, 1, kernel.get_impl(), frame, true, "");
    const auto identity = make_warp_matrix({}, false);
    // The choices are random, so several records are taken. The angle and the warp are compared
    // exactly, since even a tiny turn would count as one.
    for (int i = 0; i < 20; ++i) {
        const patch_params_t params = pass.make_patch_params();
        EXPECT_EQ(params.angle, 0.0f);
        EXPECT_TRUE(std::equal(identity.begin(), identity.end(), params.warp));
        EXPECT_GE(params.position[0], 0.0f);
        EXPECT_LT(params.position[0], 1.0f);
    }
}

// The count is read back from the log by adding up the passes: a run of 14 patches logs x6, x6 and
// x2. With an amount of 14 the lower limit is 14 - 10 = 4.
TEST(PatchKernel, TheJitteredCountStaysWithinTenBelowTheAmount) {
    const auto& dust = repository_bundle("dust");
    states::PatchState patch = dust->definition();
    patch.amount.value = 14;
    const Texture frame = upload(Image(8, 8));
    std::set<int> counts;
    for (int run = 0; run < 30; ++run) {
        PatchKernel kernel(queue(), patch, dust, {true, false, nullptr}, frame, upload(Image(8, 8)),
                           true, "");
        kernel.process();
        int n = 0;
        for (const std::string& name : kernel.dispatch_log()) {
            n += impl::patch_pass_count(name);
        }
        EXPECT_GE(n, 4);
        EXPECT_LE(n, 14);
        counts.insert(n);
    }
    // If the jitter did nothing, every run would stay within the limits at 14; at least two
    // different counts show that it works.
    EXPECT_GT(counts.size(), 1u);
}

// The count jitter is switched on as well, so a repeat requires the number of patches to be frozen
// along with their pictures and places.
TEST(PatchKernel, FrozenRendersRepeatUntilTheChoicesAreCleared) {
    const auto& dust = repository_bundle("dust");
    states::PatchState patch = dust->definition();
    patch.amount.value = 20;
    patch.scale.value = 100;
    patch_params_cache::clear(get_patch_params_cache());
    const Image frame(96, 64, {0.2f, 0.2f, 0.2f, 1});
    const auto render = [&] {
        // A frame of 96 texels against a reference of 96: patches at their bank size.
        states::PatchState p = patch;
        p.extent = 96;
        return draw(p, dust, frame, {true, true, nullptr});
    };
    const Image first = render();
    // Rules out that the renders agree only because no patch touched the frame.
    EXPECT_NE(first.rgba, frame.rgba);
    EXPECT_EQ(render().rgba, first.rgba);
    patch_params_cache::clear(get_patch_params_cache());
    // With the cache emptied, new choices are drawn and locked, so the picture changes although
    // the sliders did not.
    EXPECT_NE(render().rgba, first.rgba);
}

TEST(PatchKernel, UnfrozenRendersRepeatOnlyFromTheSameSeed) {
    const auto& hairs = repository_bundle("hairs");
    states::PatchState patch = hairs->definition();
    patch.amount.value = 8;
    patch.extent = 96;
    const Image frame(96, 96, {0.1f, 0.1f, 0.1f, 1});
    const auto render = [&](std::uint64_t seed) {
        // The count and the patch choices come from two separate engines. Both must be seeded, or
        // the one left running would make the second render differ.
        impl::patch_random_engine().seed(seed);
        impl::count_random_engine().seed(seed);
        return draw(patch, hairs, frame, {true, false, nullptr});
    };
    const Image a = render(5);
    EXPECT_EQ(render(5).rgba, a.rgba);
    EXPECT_NE(render(6).rgba, a.rgba);
}

// The destination is a fresh texture, so equality with the noise means the source was really
// copied there. The third case keeps the dust definition with its own amount, so the missing
// pictures are what stops it.
TEST(PatchKernel, NothingToDrawCopiesTheSource) {
    const Image frame = Image::noise(16, 12, 9);
    const auto& dust = repository_bundle("dust");
    states::PatchState none = dust->definition();
    none.amount.value = 0;
    const auto empty =
        std::make_shared<PatchBundle>(none, ImageBank{}, 0, std::vector<std::int32_t>{});
    const struct {
        const char* name;
        states::PatchState patch;
        std::shared_ptr<PatchBundle> bundle;
    } cases[] = {
        {"amount 0", none, dust},
        {"no bundle", dust->definition(), nullptr},
        {"a bundle without pictures", dust->definition(), empty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(draw(c.patch, c.bundle, frame, {false, false, nullptr}).rgba, frame.rgba)
            << c.name;
    }
}

// A mask without device memory: binding it throws, so every pass fails in its setup.
struct UnboundMask : TextureHolder {
    // The queue, size and format are those of a plausible 4 by 4 texture, which leaves the null
    // memory as the thing that makes binding fail.
    const void* get_command_queue() const override { return queue(); }
    const void* get_memory() override { return nullptr; }
    const void* get_memory() const override { return nullptr; }
    Error get_contents(void*, std::size_t) const override { return {}; }
    Error get_contents(std::vector<float>&) const override { return {}; }
    Error copy_to_buffer(const void*) const override { return {}; }
    Error set_contents(const void*, std::size_t) override { return {}; }
    std::size_t get_width() const override { return 4; }
    std::size_t get_height() const override { return 4; }
    std::size_t get_depth() const override { return 1; }
    std::size_t get_channels() const override { return 4; }
    std::size_t get_length() const override { return 0; }
    TextureDesc::PixelFormat get_pixel_format() const override {
        return TextureDesc::PixelFormat::rgba32float;
    }
    TextureDesc::Type get_type() const override { return TextureDesc::Type::texture2D; }
    TextureDesc get_desc() const override { return {}; }
};

// The destination starts out filled with 9, so leftovers cannot pass for a copy. Eight patches
// would make two passes and both fail, which also covers a failure after the first.
TEST(PatchKernel, WhenEveryPassFailsTheDestinationIsACopyOfTheSource) {
    const Image frame = Image::noise(16, 12, 10);
    const auto& dust = repository_bundle("dust");
    states::PatchState patch = dust->definition();
    patch.amount.value = 8;
    const Texture destination = upload(Image(16, 12, {9, 9, 9, 9}));
    const Texture mask = std::make_shared<UnboundMask>();
    PatchKernel kernel(queue(), patch, dust, {false, false, mask}, upload(frame), destination, true,
                       "");
    kernel.process();
    // A pass that fails in its setup is left out of the log, unlike one that runs but has nothing
    // to draw.
    EXPECT_TRUE(kernel.dispatch_log().empty());
    EXPECT_EQ(download(destination).rgba, frame.rgba);
}

} // namespace
} // namespace morvanta::test
