// The halation and bloom mixer on the real device: every row of its table against the outputs
// of the two kernels on their own, and an exact copy when both are off.
#include "film/effects/bloom/film_bloom_kernel.h"
#include "film/effects/halation/halation_kernel.h"
#include "film/effects/halation_bloom/halation_bloom_mixer.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/kernels/glow_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace morvanta::test {
namespace {

// Runs one kernel over `image` into a new destination of the same size and reads the result back.
// The mixer and the two single kernels go through this same path, so a difference between their
// pictures comes from the kernels and their inputs, not from how they were driven.
template <class K, class Inputs>
Image render(const Inputs& inputs, const Image& image) {
    const auto destination = upload(Image(image.width, image.height));
    K kernel(queue(), inputs, nullptr, nullptr, true, "");
    kernel.process(upload(image), destination);
    return download(destination);
}

// Built on the first call and kept, so the kernels here and the table's `in` values read one
// identical picture.
const Image& scene() {
    static const Image image = glow_scene(0.8f);
    return image;
}

// The halated picture and the bloom's glow layer, each from its own kernel.
const Image& halated() {
    // Rendered with default options. `check_rows` changes just the switches and mask modes on its
    // side; any other option changed there has to change here too, or the table compares different
    // strengths.
    static const Image image = render<HalationKernel>(states::Halation{}, scene());
    return image;
}

const Image& bloom_glow() {
    // With its mask view on, the bloom kernel gives the glow without the picture under it. The
    // table needs it that way: `h + b` would otherwise count the picture twice.
    static const Image image = [] {
        State state;
        state.bloom_options.mask_view.mode = true;
        return render<FilmBloomKernel>(state.bloom_options, scene());
    }();
    return image;
}

using Combine = std::function<float(float in, float h, float b)>;

// `expected` works on one colour channel at a time. As `h` is the halated picture, `h - in` is the
// light halation added, while `b` is already a layer by itself.
struct Row {
    bool halation, bloom, bloom_mask, halation_mask;
    Combine expected;
};

// The mixer's table; "any" entries are tried with one value each.
const Row kRows[] = {
    {true, true, false, false, [](float, float h, float b) { return h + b; }},
    {true, true, false, true, [](float in, float h, float) { return h - in; }},
    {true, true, true, false, [](float, float, float b) { return b; }},
    {true, true, true, true, [](float in, float h, float b) { return std::max(h - in, b); }},
    {true, false, true, false, [](float, float h, float) { return h; }},
    {true, false, false, true, [](float in, float h, float) { return h - in; }},
    {false, true, false, true, [](float in, float, float b) { return b + in; }},
    {false, true, true, false, [](float, float, float b) { return b; }},
    {false, false, true, true, [](float in, float, float) { return in; }},
};

// Checks the rows from `first` up to but not including `last`. A failed ASSERT returns from this
// function, so the rows after it are not tried.
void check_rows(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(std::string("halation ") + (row.halation ? "on" : "off") + ", bloom " +
                     (row.bloom ? "on" : "off") + ", bloom mask " +
                     (row.bloom_mask ? "on" : "off") + ", halation mask " +
                     (row.halation_mask ? "on" : "off"));
        State state;
        state.halation_options.enabled = row.halation;
        state.bloom_options.enabled = row.bloom;
        state.bloom_options.mask_view.mode = row.bloom_mask;
        state.halation_options.mask_view.mode = row.halation_mask;
        const Image out = render<HalationBloomMixer>(halation_bloom_inputs(state), scene());
        for (int y = 0; y < kSceneHeight; ++y) {
            for (int x = 0; x < kSceneWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // The references are looked up per channel at the same pixel, since the table
                    // combines finished pictures and needs no neighbours.
                    const float expected = row.expected(scene().at(x, y, c), halated().at(x, y, c),
                                                        bloom_glow().at(x, y, c));
                    ASSERT_NEAR(out.at(x, y, c), expected, 2e-3f) << x << "," << y << " " << c;
                }
                // Alpha has to be exact, with no tolerance. The number is the one `scene` passes
                // to `glow_scene`, so the two change together.
                ASSERT_EQ(out.at(x, y, 3), 0.8f);
            }
        }
    }
}

// Rows are split so that no test runs long.
TEST(HalationBloomMixer, BothEnabledRowsAreTheCompositeOfTheSingleKernels) {
    // Rows 0 to 3 have both effects on. A row added among them moves this bound and the start of
    // the next test.
    check_rows(0, 4);
}

TEST(HalationBloomMixer, SingleAndNoEffectRowsAreTheCompositeOfTheSingleKernels) {
    check_rows(4, std::size(kRows));
}

TEST(HalationBloomMixer, BothOffIsAnExactCopy) {
    // The ramp also holds values below 0 and above 1, so a copy that clamped would not pass.
    Image image = Image::ramp(24, 16);
    State state;
    state.halation_options.enabled = false;
    state.bloom_options.enabled = false;
    EXPECT_EQ(
        max_difference(render<HalationBloomMixer>(halation_bloom_inputs(state), image), image),
        0.0f);
}

// A region taller than wide of a wider frame spreads each glow as far in the frame as the whole
// frame does. The picture changes only down the frame, so the region's own edges change nothing.
TEST(HalationBloomMixer, APortraitRegionOfALandscapeFrameGetsTheWholeFramesGlow) {
    // The shorter side is 120 in the frame but 60 in the region, so a radius taken from the
    // region's own size would not match the frame's.
    constexpr int kWidth = 360;
    constexpr int kHeight = 120;
    constexpr int kLeft = 150;
    constexpr int kColumns = 60;
    Image frame(kWidth, kHeight, {0.1f, 0.1f, 0.1f, 1.0f});
    for (int y = 50; y < 60; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame.at(x, y, 0) = frame.at(x, y, 1) = frame.at(x, y, 2) = 1.0f;
        }
    }
    // Cuts a strip `kColumns` wide starting at `left`. It makes both the region's source and the
    // picture expected from it, so the two line up column for column.
    const auto columns = [&](const Image& image, int left) {
        Image part(kColumns, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kColumns; ++x) {
                for (int c = 0; c < 4; ++c) {
                    part.at(x, y, c) = image.at(left + x, y, c);
                }
            }
        }
        return part;
    };
    const struct {
        const char* name;
        bool halation, bloom;
        // Below the frame's height the working plane is smaller than the region.
        float basic_size;
    } cases[] = {
        {"halation", true, false, 1080.0f},
        {"bloom", false, true, 1080.0f},
        {"both", true, true, 1080.0f},
        {"both on a halved plane", true, true, 60.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        state.halation_options.enabled = c.halation;
        state.halation_options.local_diffusion.value = 100.0f;
        state.halation_options.basic_size = c.basic_size;
        state.bloom_options.enabled = c.bloom;
        state.bloom_options.basic_size = c.basic_size;
        // One set of inputs serves both runs, leaving the viewport and the cropped source as the
        // differences between them.
        const HalationBloomInputs inputs = halation_bloom_inputs(state);
        const Image whole = render<HalationBloomMixer>(inputs, frame);

        const auto destination = upload(Image(kColumns, kHeight));
        // Built by hand rather than through `render`, because the viewport has to be set between
        // construction and `process`.
        HalationBloomMixer mixer(queue(), inputs, nullptr, nullptr, true, "");
        // The first two pairs are fractions of the frame: the region starts at 150 / 360 and is 60
        // / 360 wide, over the full height. The last two are the sizes in pixels of the region and
        // of the frame.
        mixer.set_viewport(
            std::make_shared<ViewPortHolder>(ViewPortHolder::Pair{float(kLeft) / kWidth, 0.0f},
                                             ViewPortHolder::Pair{float(kColumns) / kWidth, 1.0f},
                                             ViewPortHolder::Pair{float(kColumns), float(kHeight)},
                                             ViewPortHolder::Pair{float(kWidth), float(kHeight)}));
        mixer.process(upload(columns(frame, kLeft)), destination);
        const Image region = download(destination);
        // The bright band covers rows 50 to 59 on a background of 0.1, so a value above 0.2 in row
        // 60 can come only from glow.
        const Image expected = columns(whole, kLeft);
        // The glow reaches past the band, where a wrong radius shows.
        EXPECT_GT(expected.at(30, 60, 0), 0.2f);
        EXPECT_LT(max_difference(region, expected), 1e-3f);
    }
}

} // namespace
} // namespace morvanta::test
