// The overlay, false-colour, clipping-colour and gate weave kernels on the real device, through
// their host classes, on small textures; the legend pictures are the program's own.
#include "core/states/state.h"
#include "gpu/framework/resample_kernel.h"
#include "gpu/kernels/clipping_colors_kernel.h"
#include "gpu/kernels/false_color_images.h"
#include "gpu/kernels/false_colors_kernel.h"
#include "gpu/kernels/film_constants.h"
#include "gpu/kernels/gate_weave_kernel.h"
#include "gpu/kernels/overlay_image_cache.h"
#include "gpu/kernels/overlay_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvanta::TextureDesc;
using morvanta::TextureHolder;
using Texture = std::shared_ptr<TextureHolder>;
using Pixel = std::array<float, 4>;

// Draws small textures through the view kernels and compares the pixels read back with values
// worked out by hand. Textures are built from a fill function or one colour, handed to a kernel
// with a destination, and read into a host-side Image after process(). Most destinations start
// with values no result should contain, so a pixel the kernel skips is noticed. The picture caches
// are tested through get(), both on pictures encoded here and on the program's own legends. The
// data root is set while static objects are initialised.
[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

using morvanta::test::queue;

// A texture whose pixel (x, y) is fill(x, y).
template <class Fill>
Texture texture(std::size_t width, std::size_t height, Fill fill) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    // Rows follow one another from y = 0 without padding, four floats to a pixel, which is the
    // layout Image::at reads back. The description keeps its default format, so that has to be
    // four floats as well.
    std::vector<float> values;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const Pixel p = fill(x, y);
            values.insert(values.end(), p.begin(), p.end());
        }
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

Texture uniform(std::size_t width, std::size_t height, Pixel p) {
    return texture(width, height, [&](std::size_t, std::size_t) { return p; });
}

// A picture in host memory, four floats to a pixel. at() does not check its arguments: in a
// picture 8 wide, pixel (1, 2) starts at float 4 * (2 * 8 + 1) = 68.
struct Image {
    std::size_t width = 0;
    std::vector<float> values;
    Pixel at(std::size_t x, std::size_t y) const {
        const float* p = values.data() + 4 * (y * width + x);
        return {p[0], p[1], p[2], p[3]};
    }
};

Image read(const Texture& t) {
    Image image;
    image.width = t->get_width();
    // Not fatal, since the function returns a value; a failed read is reported and the test goes
    // on.
    EXPECT_EQ(t->get_contents(image.values).code.value(), 0);
    // Gives the vector the length of a whole picture even after a failed read, so at() stays
    // inside it.
    image.values.resize(4 * t->get_width() * t->get_height());
    return image;
}

// Compares all four channels without stopping at the first mismatch, so one failure shows the
// whole pixel; where names the pixel or case in the message.
void expect_pixel(const Pixel& actual, const Pixel& expected, float tolerance,
                  const std::string& where) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
    }
}

// The palette holds colour alone, so the caller supplies the alpha it expects in the result.
Pixel palette(std::size_t index, float alpha) {
    const auto& colour = morvanta::false_color_palette()[index];
    return {colour(0), colour(1), colour(2), alpha};
}

TEST(OverlayKernel, FitsInsideTheDestinationCentredOnTheFreeAxis) {
    struct Case {
        std::size_t width, height;
        std::size_t fitted_width, fitted_height;
        float offset_x, offset_y;
    };
    // A 16:9 picture is fitted into each size and the rest is split evenly. For 6000 x 4000 the
    // height is 6000 * 2160 / 3840 = 3375 and the offset (4000 - 3375) / 2 = 312.5. For 1080 x
    // 1920 the height 607.5 is cut to 607, which leaves 656.5 above.
    const Case cases[] = {
        {6000, 4000, 6000, 3375, 0.0f, 312.5f},
        {1080, 1920, 1080, 607, 0.0f, 656.5f},
        // The width misses by one in single precision: the picture is drawn from row 0.
        {4000, 6000, 3999, 2250, 0.5f, 0.0f},
        {1000, 3000, 999, 562, 0.5f, 0.0f},
        {3840, 2160, 3840, 2160, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const auto fit = morvanta::OverlayKernel::fit_overlay(c.width, c.height, 3840, 2160);
        EXPECT_EQ(fit.width, c.fitted_width) << c.width;
        EXPECT_EQ(fit.height, c.fitted_height) << c.width;
        EXPECT_EQ(fit.offset_x, c.offset_x) << c.width;
        EXPECT_EQ(fit.offset_y, c.offset_y) << c.width;
    }
}

TEST(OverlayKernel, SizeClassesFollowTheWidth) {
    // The limits belong to the lower class: 1024 is still class 0 and 4096 still class 1.
    const std::pair<std::size_t, int> cases[] = {{1024, 0}, {1025, 1}, {4096, 1}, {4097, 2}};
    for (const auto& [width, size_class] : cases) {
        EXPECT_EQ(morvanta::overlay_size_class(uniform(width, 2, {0, 0, 0, 1})), size_class)
            << width;
    }
    // Without a texture the answer is class 0, so callers may ask before they have one.
    EXPECT_EQ(morvanta::overlay_size_class(nullptr), 0);
}

TEST(OverlayKernel, CompositesThePictureWithItsAlphaAndTheOpacity) {
    const Pixel base{0.25f, 0.25f, 0.25f, 1.0f};
    const Texture source = uniform(8, 4, base);
    // 4 x 1 fitted to 8 x 2, laid on rows 1 and 2.
    const Texture picture = uniform(4, 1, {1.0f, 0.0f, 0.0f, 0.5f});
    struct Case {
        float opacity;
        Pixel covered;
    };
    // At full opacity the picture's alpha of 0.5 weighs both sides equally: red is 0.25 * 0.5 + 1
    // * 0.5 = 0.625, the others 0.25 * 0.5 = 0.125. At opacity 0 the source must come through
    // unchanged.
    const Case cases[] = {
        {1.0f, {0.625f, 0.125f, 0.125f, 1.0f}},
        {0.0f, base},
    };
    for (const auto& c : cases) {
        const Texture destination = uniform(8, 4, {9, 9, 9, 9});
        morvanta::OverlayKernel kernel(queue(), source, destination, picture, {c.opacity},
                                       MVNT_Bilinear, true, std::string());
        // The fitted picture is there before process() is called. It is asserted because the next
        // lines dereference it.
        ASSERT_TRUE(kernel.fitted_overlay());
        EXPECT_EQ(kernel.fitted_overlay()->get_width(), 8u);
        EXPECT_EQ(kernel.fitted_overlay()->get_height(), 2u);
        kernel.process();
        const Image out = read(destination);
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                // The fitted picture is 2 rows high in a frame of 4, so (4 - 2) / 2 = 1 row stays
                // free above and below.
                const bool covered = y == 1 || y == 2;
                expect_pixel(out.at(x, y), covered ? c.covered : base, 1e-5f,
                             std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

// A cache over pictures made by the test: classes 0 and 1 decode, class 2 does not.
class TestPictures : public morvanta::overlay::image_cache {
public:
    TestPictures()
        : image_cache(77) {
        // OpenCV orders the channels blue, green, red, alpha, so this is opaque red, and the
        // decoded texture must have red in its first channel.
        cv::Mat picture(4, 4, CV_8UC4, cv::Scalar(0, 0, 255, 255));
        cv::imencode(".png", picture, m_png);
        // The list is filled after encoding because its entries keep pointers into m_png. The
        // third entry gives only the first 20 bytes, which end inside the PNG header, so it cannot
        // be decoded.
        m_list = {{0, "a", m_png.data(), m_png.size()},
                  {1, "b", m_png.data(), m_png.size()},
                  {2, "broken", m_png.data(), 20}};
    }
    const std::vector<Entry>& images() const override { return m_list; }

private:
    // Owns the bytes that the entries of m_list point to, so it must not be changed or resized
    // once the list is filled.
    std::vector<std::uint8_t> m_png;
    std::vector<Entry> m_list;
};

TEST(OverlayImageCache, DecodesOnceKeepsItsBudgetAndCachesNoFailure) {
    TestPictures cache;
    const Texture first = cache.get(queue(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), 4u);
    expect_pixel(read(first).at(1, 1), {1, 0, 0, 1}, 0, "decoded red");
    // Without a class the cache answers for class 0, and hands out the same texture rather than
    // decoding again.
    EXPECT_EQ(cache.get(queue()), first);
    EXPECT_FALSE(cache.get(queue(), 2));
    // Asking again after a failure must give null again, not a texture left over from the first
    // attempt.
    EXPECT_FALSE(cache.get(queue(), 2));
    // A class that is not in the list gives null as well.
    EXPECT_FALSE(cache.get(queue(), 5));
    // Room for one picture and a half: the older one goes, and is decoded again when asked.
    const std::size_t one = first->get_desc().length();
    cache.set_byte_budget(one + one / 2);
    // Class 1 uses the same PNG and so needs as much room as class 0; both together would be two
    // pictures, above the budget of one and a half.
    ASSERT_TRUE(cache.get(queue(), 1));
    EXPECT_LE(cache.bytes(), one + one / 2);
    const Texture again = cache.get(queue(), 0);
    ASSERT_TRUE(again);
    // The test still holds first, so its address cannot be reused, and a different pointer proves
    // that a new texture was made.
    EXPECT_NE(again, first);
}

TEST(OverlayImageCache, TheLegendPicturesAreTheProgramsOwn) {
    auto& bar = morvanta::overlay::false_color_gradient_image_instance();
    auto& scale = morvanta::overlay::false_color_scale_image_instance();
    ASSERT_EQ(bar.images().size(), 3u);
    EXPECT_EQ(bar.images()[1].name, "falsecolor_gradient_4k");
    EXPECT_EQ(scale.images()[2].name, "falsecolor_scale_8k");
    const Texture picture = bar.get(queue(), 1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->get_width(), 3840u);
    EXPECT_EQ(picture->get_height(), 2160u);
    // A second request must return the same texture, so a picture of this size is not decoded for
    // every use.
    EXPECT_EQ(bar.get(queue(), 1), picture);
}

TEST(FalseColors, LumaPicksTheBandAndAlphaIsKept) {
    struct Case {
        float grey, alpha;
        std::size_t band;
    };
    // The bands agree with grey * 15 rounded down and held to 0..15: 0.5 gives 7.5 and band 7,
    // 0.99 gives 14.85 and band 14, while 1.2 would give 18 and takes 15. Negative grey falls into
    // band 0.
    const Case cases[] = {
        {1.2f, 0.7f, 15}, {0.5f, 0.3f, 7}, {-0.1f, 1.0f, 0}, {0.0f, 1.0f, 0}, {0.99f, 0.5f, 14}};
    // One column for each case, so a single run of the kernel covers them all.
    const Texture source = texture(std::size(cases), 2, [&](std::size_t x, std::size_t) {
        return Pixel{cases[x].grey, cases[x].grey, cases[x].grey, cases[x].alpha};
    });
    const Texture destination = uniform(std::size(cases), 2, {9, 9, 9, 9});
    morvanta::FalseColorsKernel kernel(queue(), {false}, source, destination, true, std::string());
    kernel.process();
    const Image out = read(destination);
    for (std::size_t x = 0; x < std::size(cases); ++x) {
        expect_pixel(out.at(x, 1), palette(cases[x].band, cases[x].alpha), 1e-6f,
                     "grey " + std::to_string(cases[x].grey));
    }
}

TEST(FalseColors, TheLegendBarComesOutAsTheBandsBesideItsScale) {
    // A tenth of the pictures' size: the bar covers columns 16..22, rows 15..200.
    const Texture source = uniform(384, 216, {0.5f, 0.5f, 0.5f, 1.0f});
    const Texture destination = uniform(384, 216, {9, 9, 9, 9});
    // No option is given here, and the checks below expect the legend, so it is on by default.
    morvanta::FalseColorsKernel kernel(queue(), source, destination, true, std::string());
    kernel.set_destination(destination);
    kernel.process();
    Image out = read(destination);
    const Pixel band7 = palette(7, 1.0f);
    expect_pixel(out.at(200, 100), band7, 1e-6f, "picture");
    // The bar runs from band 0 at the bottom to the highest band at the top, and goes through the
    // same mapping as the picture.
    expect_pixel(out.at(19, 198), palette(0, 1.0f), 1e-6f, "bar bottom");
    const Pixel top = out.at(19, 18);
    // So near the upper end the row may fall into either of the last two bands. The comparison is
    // exact, unlike the others.
    EXPECT_TRUE(top == palette(15, 1.0f) || top == palette(14, 1.0f)) << top[0];
    // The scale panel keeps its own grey over the mapped picture.
    const float a = 129.0f / 255.0f, grey = 127.0f / 255.0f;
    // The panel is blended by its own alpha: a palette channel of 0 would become 0.498 * 0.506 =
    // 0.252. The tolerance is about half a step of an 8-bit picture.
    expect_pixel(out.at(5, 100),
                 {band7[0] + (grey - band7[0]) * a, band7[1] + (grey - band7[1]) * a,
                  band7[2] + (grey - band7[2]) * a, 1.0f},
                 2e-3f, "scale panel");

    // Legend off: the mapping of the source alone.
    kernel.set_option({false});
    kernel.process();
    out = read(destination);
    // Two of these points lay on the bar and one on the scale panel in the first run, so they also
    // show that a new run replaces the earlier drawing.
    for (const auto& [x, y] : {std::pair{19, 100}, {5, 100}, {19, 198}}) {
        expect_pixel(out.at(x, y), band7, 1e-6f, "no legend");
    }

    // A legend picture that cannot be had: the mapping is still drawn.
    kernel.set_option({true});
    // Takes away the bar picture alone; the scale picture is separate and must still be drawn.
    kernel.set_overlay(nullptr);
    ASSERT_NO_THROW(kernel.process());
    out = read(destination);
    expect_pixel(out.at(19, 100), band7, 1e-6f, "no bar picture");
    EXPECT_NE(out.at(5, 100)[0], band7[0]) << "the scale is still drawn";
}

TEST(ClippingColors, MarksLowBlueAndHighRed) {
    struct Case {
        morvanta::ClippingColorsKernel::Options options;
        float grey;
        Pixel expected;
    };
    // 5/255 is 0.01961 and 250/255 is 0.98039, so the cases 0.0196, 0.0197 and 0.9804 lie just
    // beside the limits and would show a small error in either comparison.
    const float low = 5.0f / 255.0f, high = 250.0f / 255.0f;
    // The marks replace the colour but keep the source's alpha of 0.5. In the last case the limits
    // are crossed, so 0.5 is both below the low one and above the high one, and blue must win.
    const Case cases[] = {
        {{}, 0.0f, {0, 0, 1, 0.5f}},
        {{}, 0.01f, {0.01f, 0.01f, 0.01f, 0.5f}},
        {{}, 1.0f, {1, 0, 0, 0.5f}},
        {{}, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{low, high}, 0.0196f, {0, 0, 1, 0.5f}},
        {{low, high}, 0.0197f, {0.0197f, 0.0197f, 0.0197f, 0.5f}},
        {{low, high}, 0.9804f, {1, 0, 0, 0.5f}},
        {{low, high}, 0.5f, {0.5f, 0.5f, 0.5f, 0.5f}},
        // Low is tested first.
        {{0.8f, 0.2f}, 0.5f, {0, 0, 1, 0.5f}},
    };
    for (const auto& c : cases) {
        const Texture source = uniform(3, 2, {c.grey, c.grey, c.grey, 0.5f});
        const Texture destination = uniform(3, 2, {9, 9, 9, 9});
        morvanta::ClippingColorsKernel kernel(queue(), c.options, source, destination, true,
                                              std::string());
        kernel.process();
        expect_pixel(read(destination).at(2, 1), c.expected, 1e-6f,
                     std::to_string(c.grey) + " " + std::to_string(c.options.low));
    }
    // The constructor's defaults are 0 and 1.
    const Texture source = uniform(1, 2, {0.5f, 0.5f, 0.5f, 1.0f});
    const Texture destination = uniform(1, 2, {9, 9, 9, 9});
    morvanta::ClippingColorsKernel kernel(queue(), source, destination, true, std::string());
    // The new limits must reach the next run: 0.5 is below 0.6 and turns blue, where the
    // constructor's limits would have left it grey.
    kernel.set_options({0.6f, 0.9f});
    kernel.process();
    expect_pixel(read(destination).at(0, 0), {0, 0, 1, 1}, 0, "options replaced");
}

TEST(GateWeave, MovesThePictureAndLeavesWhatItUncoversBlack) {
    // Each pixel holds its own column.
    const Texture source = texture(8, 4, [](std::size_t x, std::size_t) {
        // Eighths are exact in a float, so the value tells which source column a pixel came from.
        const float v = static_cast<float>(x) / 8.0f;
        return Pixel{v, v, v, 1.0f};
    });
    struct Case {
        float translate_x;
        float scale;
        // Destination column -> source column, or -1 for black.
        std::array<int, 8> columns;
    };
    // The shift is a fraction of the width: 0.5 * 8 = 4, so column 0 shows source column 4, and
    // columns 4 to 7 would need 8 to 11, which do not exist. With -0.25 the picture moves two
    // columns the other way.
    const Case cases[] = {
        {0.0f, 1.0f, {0, 1, 2, 3, 4, 5, 6, 7}},
        {0.5f, 1.0f, {4, 5, 6, 7, -1, -1, -1, -1}},
        {-0.25f, 1.0f, {-1, -1, 0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        morvanta::State state;
        state.gate_weave.translate_x = c.translate_x;
        state.gate_weave.scale = c.scale;
        // Earlier contents must not show through.
        const Texture destination = uniform(8, 4, {0.7f, 0.7f, 0.7f, 0.3f});
        // The kernel is made without textures; process() is given them, so one kernel can serve
        // several pairs.
        morvanta::GateWeaveKernel kernel(queue(), state.gate_weave, nullptr, nullptr, true,
                                         std::string());
        kernel.process(source, destination);
        const Image out = read(destination);
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const int from = c.columns[x];
                // Uncovered pixels are opaque black: the colour is 0 but the alpha expected below
                // is still 1.
                const float v = from < 0 ? 0.0f : static_cast<float>(from) / 8.0f;
                expect_pixel(out.at(x, y), {v, v, v, 1.0f}, 1e-5f,
                             "shift " + std::to_string(c.translate_x) + " at " + std::to_string(x));
            }
        }
    }
}

} // namespace
