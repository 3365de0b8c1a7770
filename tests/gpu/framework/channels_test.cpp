// Channel split and merge on the real device: plane sizes, the identity at full size, reduced
// planes read back bicubically, disabled channels and the transfer curves.
#include "gpu/framework/channels_holder.h"
#include "gpu/framework/channels_input.h"
#include "gpu/framework/channels_output.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace morvanta::test {
namespace {

using Scales = std::array<ChannelsDesc::Scale, 4>;
// At scale 1 a plane has the size of the image, and the tests hold such channels to exact equality
// when no curve is applied. Reduced planes get a tolerance.
constexpr Scales kFull{ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f},
                       ChannelsDesc::Scale{1.0f, 1.0f}, ChannelsDesc::Scale{1.0f, 1.0f}};
constexpr std::array<bool, 4> kAll{true, true, true, true};

// Splits `image` and merges it into `into` (a copy of `base`), returning the result.
Image split_merge(const Image& image, const Image& base, const Scales& scales,
                  const std::array<bool, 4>& enabled, const ChannelsTransform& split,
                  const ChannelsTransform& merge) {
    ChannelsInput input(queue(), upload(image), split, scales, enabled, true, "");
    // Has to run before get_channels, which returns null until the input has been processed.
    input.process();
    // The merge writes into a texture that already holds base, so a channel it skips keeps the
    // value from there.
    const auto destination = upload(base);
    ChannelsOutput output(queue(), destination, input.get_channels(), merge, true, "");
    output.process();
    return download(destination);
}

TEST(Channels, SplitThenMergeIsTheIdentity) {
    // The sizes include an odd, non-square one, where a mix-up of width and height would show.
    for (const auto& [w, h] : {std::pair{4, 4}, std::pair{17, 9}, std::pair{64, 64}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Image image = Image::ramp(w, h);
        const Image result = split_merge(image, Image(w, h, {9, 9, 9, 9}), kFull, kAll, {}, {});
        EXPECT_EQ(max_difference(result, image), 0.0f);
    }
}

TEST(Channels, PlaneSizesFollowTheScalesAndFlags) {
    struct Case {
        const char* name;
        ChannelsDesc::Scale scale;
        bool enabled;
        std::size_t width, height;
        bool has_plane;
    };
    // Sizes are the scaled extents with the fraction dropped: 101 x 0.5 = 50.5 gives 50, 51 x 0.5
    // = 25.5 gives 25, and 101 x 0.001 gives 0. An empty extent has no plane, while a disabled
    // channel has none either but still reports its full size.
    const Case cases[] = {
        {"full size", {1.0f, 1.0f}, true, 101, 51, true},
        {"half size truncates", {0.5f, 0.5f}, true, 50, 25, true},
        {"x only", {0.25f, 1.0f}, true, 25, 51, true},
        {"empty width has no plane", {0.001f, 1.0f}, true, 0, 51, false},
        {"disabled has no plane", {1.0f, 1.0f}, false, 101, 51, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelsDesc desc;
        desc.width = 101;
        desc.height = 51;
        // Channel 2 alone departs from the default scale, so channel 1 below can show that
        // settings do not leak between channels.
        desc.scale[2] = c.scale;
        const auto holder = ChannelsHolder::Make(queue(), desc, {true, true, c.enabled, true});
        EXPECT_EQ(holder->get_width(2), c.width);
        EXPECT_EQ(holder->get_height(2), c.height);
        EXPECT_EQ(static_cast<bool>(holder->get_plane(2)), c.has_plane);
        if (c.has_plane) {
            // A plane is tightly packed, one float per texel with no padding at the row ends.
            EXPECT_EQ(holder->get_plane(2)->get_length(), c.width * c.height * sizeof(float));
        }
        // The other channels keep their full-size planes.
        EXPECT_EQ(holder->get_plane(1)->get_length(), 101u * 51u * sizeof(float));
        // The count includes channels without a plane, so indices stay those of the colour
        // channels.
        EXPECT_EQ(holder->size(), 4u);
    }
    const auto holder = ChannelsHolder::Make(queue(), ChannelsDesc{4, 4, {}}, kAll);
    // The last valid index is 3. Both an index past the end and a negative one must raise an
    // error.
    EXPECT_THROW(holder->get_width(4), std::out_of_range);
    EXPECT_THROW(holder->get_plane(-1), std::out_of_range);
}

TEST(Channels, InputKeepsItsPlanesOnlyForASourceOfTheSameSize) {
    ChannelsInput input(queue(), upload(Image::ramp(8, 8)), {}, kFull, kAll, true, "");
    EXPECT_EQ(input.get_channels(), nullptr);
    input.process();
    const auto planes = input.get_channels();
    ASSERT_NE(planes, nullptr);
    // Pointer equality is the point here: a source of equal size reuses the very same holder. With
    // a changed height the planes no longer fit, so they are dropped, and null is returned until
    // the next process makes new ones.
    input.set_source(upload(Image::ramp(8, 8)));
    EXPECT_EQ(input.get_channels(), planes);
    input.set_source(upload(Image::ramp(8, 6)));
    EXPECT_EQ(input.get_channels(), nullptr);
    input.process();
    EXPECT_EQ(input.get_channels()->get_height(0), 6u);
    // The input's results are its planes, so a destination given to it is ignored and
    // get_destination stays null.
    input.set_destination(upload(Image::ramp(8, 6)));
    EXPECT_EQ(input.get_destination(), nullptr);
}

TEST(Channels, ADisabledChannelIsNeitherSplitNorMerged) {
    const Image image = Image::ramp(9, 7);
    // Four different values let the checks tell which channel of the base survived: 8 and 10 must
    // remain in the disabled channels 1 and 3, while 7 and 9 must be overwritten.
    const Image base(9, 7, {7.0f, 8.0f, 9.0f, 10.0f});
    const Image result = split_merge(image, base, kFull, {true, false, true, false}, {}, {});
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(result.at(x, y, 0), image.at(x, y, 0));
            EXPECT_EQ(result.at(x, y, 1), 8.0f);
            EXPECT_EQ(result.at(x, y, 2), image.at(x, y, 2));
            EXPECT_EQ(result.at(x, y, 3), 10.0f);
        }
    }
}

TEST(Channels, AReducedPlaneIsSplitBilinearlyAndMergedBicubically) {
    const int w = 21, h = 13;
    const Image image = Image::noise(w, h, 3);
    Scales scales = kFull;
    // Only channel 1 is reduced. Channel 0 stays at full size and is checked for exact equality in
    // the same pass.
    scales[1] = {0.5f, 0.5f};
    const Image result = split_merge(image, Image(w, h), scales, kAll, {}, {});

    // The plane size is the truncated half: 21 x 0.5 = 10.5 gives 10 and 13 x 0.5 = 6.5 gives 6.
    const int pw = 10, ph = 6;
    std::vector<float> plane(static_cast<std::size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            // Rebuilds on the host what the split should have stored, channel 1 of the image
            // sampled at the plane's size, so that the merge can be checked against it.
            plane[static_cast<std::size_t>(y) * pw + x] = image.sampled(pw, ph, x, y)[1];
        }
    }
    float worst = 0.0f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Maps the image column to plane coordinates by the real ratio pw / w, not by the
            // requested 0.5, since truncation makes them differ: column 20 lands at 200 / 21 =
            // 9.52, where 0.5 would give 10.
            const float expected = plane_bicubic(plane, pw, ph, static_cast<float>(x * pw) / w,
                                                 static_cast<float>(y * ph) / h);
            worst = std::max(worst, std::fabs(result.at(x, y, 1) - expected));
            EXPECT_EQ(result.at(x, y, 0), image.at(x, y, 0));
        }
    }
    EXPECT_LT(worst, 1e-5f);
}

TEST(Channels, AConstantImageStaysConstantThroughAReducedPlane) {
    // Reads outside the plane clamp to its edge: the borders neither darken nor wrap.
    Scales scales{ChannelsDesc::Scale{0.5f, 0.5f}, ChannelsDesc::Scale{0.25f, 0.25f},
                  ChannelsDesc::Scale{0.5f, 1.0f}, ChannelsDesc::Scale{1.0f, 0.5f}};
    // Green is below 0 and blue above 1, so a clamp to 0..1 anywhere on the way would show too.
    const Image flat(32, 16, {0.75f, -0.25f, 1.5f, 1.0f});
    const Image result = split_merge(flat, Image(32, 16), scales, kAll, {}, {});
    EXPECT_LT(max_difference(result, flat), 1e-5f);
}

TEST(Channels, TransferCurvesApplyAtTheSplitAndInvertAtTheMerge) {
    struct Case {
        const char* name;
        MVNT_TransformType type;
        float slope, offset;
        // A plain function pointer, so the lambdas in the table cannot capture the row's slope and
        // offset. They repeat the numbers, and both places must be changed together.
        float (*forward)(float);
    };
    const Case cases[] = {
        {"log", MVNT_log_linear, 12.75f, 1.0f,
         [](float v) { return std::exp2(v * 12.75f - 1.0f); }},
        {"power", MVNT_pow_linear, 2.2f, 0.0f, [](float v) { return std::pow(v, 2.2f); }},
    };
    Image image(6, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Values start at 0.05 and grow, staying positive so that the power curve and its
                // inverse are defined.
                image.at(x, y, c) = 0.05f + 0.05f * (x + 6 * y) + 0.01f * c;
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelsTransform split;
        split.trtype = c.type;
        split.slope = {c.slope, c.slope, c.slope, c.slope};
        split.offset = {c.offset, c.offset, c.offset, c.offset};
        split.transform = {1, 1, 0, 1};
        split.direction = MVNT_Forward;
        ChannelsTransform keep = split;
        // With the merge curve turned off, the merged image shows the planes as the split left
        // them, so the forward curve can be checked by itself.
        keep.transform_at_merge = false;

        const Image curved = split_merge(image, Image(6, 5), kFull, kAll, split, keep);
        const Image back = split_merge(image, Image(6, 5), kFull, kAll, split, split.inverted());
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const float v = image.at(x, y, 0);
                // The tolerance is relative because the log curve spans a huge range: the largest
                // red, 1.5, becomes 2^18.125, about 286,000, where a fixed 1e-5 would be finer
                // than a float can hold.
                EXPECT_NEAR(curved.at(x, y, 0), c.forward(v), 1e-5f * std::fabs(c.forward(v)));
                // Channel 2 has no curve.
                EXPECT_EQ(curved.at(x, y, 2), image.at(x, y, 2));
            }
        }
        EXPECT_LT(max_difference(back, image), 2e-5f);
        if (c.type == MVNT_log_linear) {
            // Texel (3, 1) holds 0.5 in red: it becomes 2^(0.5 x 12.75 - 1) and comes back.
            ASSERT_NEAR(image.at(3, 1, 0), 0.5f, 1e-6f);
            EXPECT_NEAR(curved.at(3, 1, 0), std::exp2(5.375f), 1e-5f * std::exp2(5.375f));
            EXPECT_NEAR(back.at(3, 1, 0), 0.5f, 2e-5f);
        }
    }
}

TEST(Channels, AnOutputWithoutPlanesOrDestinationFails) {
    // Both constructors must accept the missing part, since only process is expected to throw.
    ChannelsOutput no_planes(queue(), upload(Image(4, 4)), nullptr, {}, true, "");
    EXPECT_THROW(no_planes.process(), std::runtime_error);
    // This holder has all its planes, which leaves the missing destination as the only reason for
    // the failure.
    const auto holder = ChannelsHolder::Make(queue(), ChannelsDesc{4, 4, {}}, kAll);
    ChannelsOutput no_destination(queue(), nullptr, holder, {}, true, "");
    EXPECT_THROW(no_destination.process(), std::runtime_error);
}

} // namespace
} // namespace morvanta::test
