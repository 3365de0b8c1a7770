// TextureHolder::Crop, Flip and Rotate90 on the real device, on a 300 x 200 texture whose texels
// hold their own coordinates: where the corners land, the extents, and the crops that leave
// nothing.
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::RgbaFromTexture;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::queue;
using Texture = std::shared_ptr<TextureHolder>;

// Texel (x, y) holds (x, y, 7, 0.5).
Texture coordinates(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> texels;
    // Rows are appended top to bottom and texels left to right, the order Image::at counts in.
    // Swapping the loops would exchange the axes in the expectations below.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            texels.insert(texels.end(), {static_cast<float>(x), static_cast<float>(y), 7, 0.5f});
        }
    }
    // The data goes over as four floats per texel while the descriptor's pixel format is left
    // alone, so the default format has to be a four-channel 32-bit float one.
    return TextureHolder::Make(queue(), desc, texels.data());
}

// Host copy of a texture: rows follow each other without padding, four floats per texel.
struct Image {
    std::size_t width = 0, height = 0;
    std::vector<float> texels;

    // The source coordinates the texel holds.
    std::array<float, 2> at(std::size_t x, std::size_t y) const {
        // In a 300 x 200 image texel (299, 199) starts at (199 * 300 + 299) * 4 = 239996, the last
        // four of 240000 floats. Nothing checks the range, so x and y must lie inside the extent.
        const std::size_t i = (y * width + x) * 4;
        return {texels[i], texels[i + 1]};
    }
};

Image contents(const Texture& texture) {
    Image image{texture->get_width(), texture->get_height(), {}};
    // The vector needs its full size before the read, because RgbaFromTexture gets only a pointer
    // and a byte count: 300 x 200 texels take 240000 floats, 960000 bytes.
    image.texels.resize(image.width * image.height * 4);
    RgbaFromTexture(queue(), image.texels.data(), image.texels.size() * sizeof(float), texture,
                    false, false, "kernel_texture_to_buffer", true, "");
    return image;
}

using Corner = std::array<float, 2>;

// The source's four corners hold four different coordinate pairs, so a flip or turn in the wrong
// direction shows up in at least one of them.
TEST(TextureGeometry, FlipsAndQuarterTurnsPutTheCornersInPlace) {
    const Texture source = coordinates(300, 200);
    struct Case {
        const char* name;
        // Deferred, so that the device work runs inside the loop, where a failed check can name
        // its case. The lambdas hold source by reference, which outlives the table.
        std::function<Texture()> make;
        // The extent expected of the result. A quarter turn swaps it, from 300 x 200 to 200 x 300.
        std::size_t width, height;
        // The source texels at the destination's top-left, top-right, bottom-left, bottom-right.
        std::array<Corner, 4> corners;
    };
    using morvanta::FlipMode;
    using morvanta::Rotate90Mode;
    // For the turns, destination (x, y) takes source (299 - y, x) counter-clockwise and (y, 199 -
    // x) clockwise. Traced for clockwise: the destination's top-right (199, 0) takes (0, 0), and
    // its bottom-left (0, 299) takes (299, 199).
    const Case cases[] = {
        {"flip none copies",
         [&] { return TextureHolder::Flip(source, morvanta::FlipNone); },
         300,
         200,
         {{{0, 0}, {299, 0}, {0, 199}, {299, 199}}}},
        {"flip left to right",
         [&] { return TextureHolder::Flip(source, morvanta::FlipHorizontal); },
         300,
         200,
         {{{299, 0}, {0, 0}, {299, 199}, {0, 199}}}},
        {"flip top to bottom",
         [&] { return TextureHolder::Flip(source, morvanta::FlipVertical); },
         300,
         200,
         {{{0, 199}, {299, 199}, {0, 0}, {299, 0}}}},
        {"flip both",
         [&] { return TextureHolder::Flip(source, morvanta::FlipBoth); },
         300,
         200,
         {{{299, 199}, {0, 199}, {299, 0}, {0, 0}}}},
        {"rotate none copies",
         [&] { return TextureHolder::Rotate90(source, morvanta::Rotate90None); },
         300,
         200,
         {{{0, 0}, {299, 0}, {0, 199}, {299, 199}}}},
        // The source's top-right texel goes to the top-left.
        {"rotate counter-clockwise",
         [&] { return TextureHolder::Rotate90(source, morvanta::Rotate90CounterClockwise); },
         200,
         300,
         {{{299, 0}, {299, 199}, {0, 0}, {0, 199}}}},
        // The source's bottom-left texel goes to the top-left.
        {"rotate clockwise",
         [&] { return TextureHolder::Rotate90(source, morvanta::Rotate90Clockwise); },
         200,
         300,
         {{{0, 199}, {0, 0}, {299, 199}, {299, 0}}}},
        {"an unknown quarter turn copies",
         [&] { return TextureHolder::Rotate90(source, static_cast<Rotate90Mode>(7)); },
         300,
         200,
         {{{0, 0}, {299, 0}, {0, 199}, {299, 199}}}},
    };
    for (const Case& c : cases) {
        const Texture result = c.make();
        // Fatal, because contents() dereferences the texture.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->get_pixel_format(), TextureDesc::PixelFormat::rgba32float) << c.name;
        const Image image = contents(result);
        // The extents are fatal checks because the corner positions below come from the expected
        // size. With another real size they would index the wrong texels or run past the vector.
        ASSERT_EQ(image.width, c.width) << c.name;
        ASSERT_EQ(image.height, c.height) << c.name;
        const std::size_t right = c.width - 1, bottom = c.height - 1;
        EXPECT_EQ(image.at(0, 0), c.corners[0]) << c.name << ": top-left";
        EXPECT_EQ(image.at(right, 0), c.corners[1]) << c.name << ": top-right";
        EXPECT_EQ(image.at(0, bottom), c.corners[2]) << c.name << ": bottom-left";
        EXPECT_EQ(image.at(right, bottom), c.corners[3]) << c.name << ": bottom-right";
        // Elements 2 and 3 are the blue and alpha of the first texel. They are constant in the
        // source, so they show that the channels beyond the coordinates come through unchanged.
        EXPECT_EQ(image.texels[2], 7.0f) << c.name;
        EXPECT_EQ(image.texels[3], 0.5f) << c.name;
    }
}

// Compares the whole image, not just the corners. The first turn gives 200 x 300 and the second
// brings it back to 300 x 200, so both texel vectors have the same length and order.
TEST(TextureGeometry, FlippingBothWaysIsAHalfTurn) {
    const Texture source = coordinates(300, 200);
    const Texture turned = TextureHolder::Rotate90(
        TextureHolder::Rotate90(source, morvanta::Rotate90Clockwise), morvanta::Rotate90Clockwise);
    EXPECT_EQ(contents(TextureHolder::Flip(source, morvanta::FlipBoth)).texels,
              contents(turned).texels);
}

TEST(TextureGeometry, CropsRemoveWholeTexelsFromEachSide) {
    struct Case {
        const char* name;
        std::size_t width, height;
        // Fractions of the width (left, right) and of the height (top, bottom), not texel counts.
        float left, right, top, bottom;
        std::size_t cropped_width, cropped_height;
        Corner top_left;
    };
    // Each side is rounded down on its own. In "each side", 30 and 60 of 300 columns go and leave
    // 210, while 50 and 10 of 200 rows go and leave 140. In "one texel left", 300 x 0.4985 =
    // 149.55 removes 149, so 300 - 150 - 149 = 1 column stays, at x = 150.
    const Case cases[] = {
        {"no crop copies", 300, 200, 0, 0, 0, 0, 300, 200, {0, 0}},
        {"each side", 300, 200, 0.1f, 0.2f, 0.25f, 0.05f, 210, 140, {30, 50}},
        {"floor of 101 x 0.25 is 25", 101, 3, 0.25f, 0, 0, 0, 76, 3, {25, 0}},
        {"one texel left", 300, 200, 0.5f, 0.4985f, 0.995f, 0, 1, 1, {150, 199}},
    };
    for (const Case& c : cases) {
        const Texture result =
            TextureHolder::Crop(coordinates(c.width, c.height), c.left, c.right, c.top, c.bottom);
        ASSERT_TRUE(result) << c.name;
        const Image image = contents(result);
        EXPECT_EQ(image.width, c.cropped_width) << c.name;
        EXPECT_EQ(image.height, c.cropped_height) << c.name;
        EXPECT_EQ(image.at(0, 0), c.top_left) << c.name;
        // A crop moves texels without scaling them, so the last texel is the first one plus the
        // extent less one. For "each side" that is (30 + 209, 50 + 139) = (239, 189).
        const Corner bottom_right{c.top_left[0] + static_cast<float>(image.width - 1),
                                  c.top_left[1] + static_cast<float>(image.height - 1)};
        EXPECT_EQ(image.at(image.width - 1, image.height - 1), bottom_right) << c.name;
    }
}

// Removing exactly everything gives no texture; removing more fails as texture creation does.
TEST(TextureGeometry, CropsThatLeaveNothingGiveNoTextureAndCropsPastTheEdgeThrow) {
    const Texture source = coordinates(100, 50);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum class Outcome { nothing, thrown };
    struct Case {
        const char* name;
        float left, right, top, bottom;
        Outcome outcome;
    };
    // On 100 x 50 texels, two halves remove 50 + 50 columns and leave exactly 0, which gives no
    // texture. A fraction of 1.5 asks for 150 of 100 columns and throws. Negative and NaN
    // fractions belong with the quiet outcome, not with the exception.
    const Case cases[] = {
        {"halves from both sides", 0.5f, 0.5f, 0, 0, Outcome::nothing},
        {"the whole height from the top", 0, 0, 1.0f, 0, Outcome::nothing},
        {"a negative fraction", -0.1f, 0, 0, 0, Outcome::nothing},
        {"not a number", 0, 0, nan, 0, Outcome::nothing},
        {"more than the width", 0.7f, 0.7f, 0, 0, Outcome::thrown},
        {"more than the height", 0, 0, 0.9f, 0.2f, Outcome::thrown},
        {"a fraction above one", 0, 1.5f, 0, 0, Outcome::thrown},
    };
    for (const Case& c : cases) {
        // Here "nothing" means a null pointer returned without an exception, so callers have to
        // test the result as well as catch.
        if (c.outcome == Outcome::nothing) {
            EXPECT_FALSE(TextureHolder::Crop(source, c.left, c.right, c.top, c.bottom)) << c.name;
        } else {
            EXPECT_THROW(TextureHolder::Crop(source, c.left, c.right, c.top, c.bottom),
                         morvanta::texture::memory_exception)
                << c.name;
        }
    }
}

TEST(TextureGeometry, TheFormatCanChangeOnTheWay) {
    const Texture source = coordinates(30, 20);
    // Takes 3 of 30 columns from the left and 10 of 20 rows from the bottom, leaving 27 x 10
    // texels that start at source (3, 0).
    const Texture half =
        TextureHolder::Crop(source, 0.1f, 0, 0, 0.5f, TextureDesc::PixelFormat::rgba16float);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->get_pixel_format(), TextureDesc::PixelFormat::rgba16float);
    // Goes back to 32-bit floats. The coordinates are whole numbers up to 29, which half floats
    // hold exactly, so the checks below can ask for equality.
    const Texture flipped =
        TextureHolder::Flip(half, morvanta::FlipHorizontal, TextureDesc::PixelFormat::rgba32float);
    EXPECT_EQ(flipped->get_pixel_format(), TextureDesc::PixelFormat::rgba32float);
    const Image image = contents(flipped);
    EXPECT_EQ(image.width, 27u);
    EXPECT_EQ(image.height, 10u);
    // Column 0 of the mirrored image is column 26 of the crop, which is 3 + 26 = 29 in the source.
    EXPECT_EQ(image.at(0, 0), (Corner{29, 0}));
    EXPECT_EQ(image.at(26, 9), (Corner{3, 9}));
}

TEST(TextureGeometry, OnlyTwoDimensionalTexturesAreTaken) {
    TextureDesc volume;
    volume.width = 4;
    volume.height = 4;
    volume.depth = 2;
    volume.type = TextureDesc::Type::texture3D;
    const Texture cube = TextureHolder::Make(queue(), volume);
    // An empty pointer and a texture with depth have to be refused alike, by an exception and not
    // by a null result.
    for (const Texture& source : {Texture{}, cube}) {
        // Zero fractions merely copy a two-dimensional texture, so this exception can come only
        // from the source and not from the crop values.
        EXPECT_THROW(TextureHolder::Crop(source, 0, 0, 0, 0), std::invalid_argument);
        EXPECT_THROW(TextureHolder::Flip(source, morvanta::FlipBoth), std::invalid_argument);
        EXPECT_THROW(TextureHolder::Rotate90(source, morvanta::Rotate90Clockwise),
                     std::invalid_argument);
    }
}

} // namespace
