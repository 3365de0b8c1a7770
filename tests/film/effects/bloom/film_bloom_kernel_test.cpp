// The bloom and its emitter on the real device with a white square on black: impact 0, grey
// light at saturation 0, the mask view, the working size, the record's derivations, the
// threshold and falloff, the emitter's composition and the reuse of its inverse mask.
#include "film/effects/bloom/film_bloom_emitter_kernel.h"
#include "film/effects/bloom/film_bloom_kernel.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/kernels/glow_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace morvanta::test {
namespace {

Image render(const State& state, const Image& image,
             const std::shared_ptr<TextureHolder>& mask = nullptr, bool texelwise = false,
             const std::shared_ptr<ViewPortHolder>& viewport = nullptr,
             const std::shared_ptr<TextureHolder>& base = nullptr) {
    const auto destination = upload(Image(image.width, image.height));
    FilmBloomKernel kernel(queue(), state.bloom_options, nullptr, nullptr, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    if (texelwise) {
        kernel.use_texelwise();
    }
    kernel.set_viewport(viewport);
    kernel.set_base(base);
    kernel.process(upload(image), destination);
    return download(destination);
}

const Image& scene() {
    static const Image image = glow_scene(0.75f);
    return image;
}

const Image& default_render() {
    static const Image image = render(State(), scene());
    return image;
}

TEST(FilmBloomKernel, DefaultsDeriveTheEmitterAndTheBlur) {
    const states::Bloom bloom;
    const FilmBloomEmitterKernel::Options o = FilmBloomKernel::emitter_options(bloom);
    EXPECT_NEAR(o.upper_threshold, 0.6f, 1e-6f);
    EXPECT_NEAR(o.glow_radius, 8.4f, 1e-5f);
    EXPECT_NEAR(o.inverse_mask_radius, 268.8f, 1e-3f);
    EXPECT_NEAR(o.brightness, 0.55f, 1e-6f);
    EXPECT_NEAR(o.falloff, 0.3f, 1e-6f);
    EXPECT_NEAR(FilmBloomKernel::diffusion_radius(bloom), 25.2f, 1e-4f);
    EXPECT_FLOAT_EQ(FilmBloomKernel::edge_radius(bloom), 5.0f);

    // Radii a document sets directly are held.
    states::Bloom hostile;
    hostile.edges_mask.edge_radius = 1e30f;
    hostile.bloom.inverse_mask.edge_radius = -1e30f;
    hostile.bloom.thresholds.min = hostile.bloom.thresholds.max = 3.0f;
    EXPECT_FLOAT_EQ(FilmBloomKernel::edge_radius(hostile), 64.0f);
    EXPECT_FLOAT_EQ(FilmBloomKernel::emitter_options(hostile).inverse_mask_radius, 0.0f);
    EXPECT_FLOAT_EQ(FilmBloomKernel::emitter_options(hostile).upper_threshold, 1.0f);
    hostile.edges_mask.edge_radius = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FLOAT_EQ(FilmBloomKernel::edge_radius(hostile), 5.0f);
}

TEST(FilmBloomKernel, WorkingSizeKeepsAtMostBasicSizeRows) {
    FilmBloomKernel kernel(queue(), states::Bloom{}, nullptr, nullptr, true, "");
    const FilmBloomKernel::Size big = kernel.working_size(6000, 4000);
    EXPECT_EQ(big.width, 1620u);
    EXPECT_EQ(big.height, 1080u);
    const FilmBloomKernel::Size small = kernel.working_size(kSceneWidth, kSceneHeight);
    EXPECT_EQ(small.width, static_cast<std::size_t>(kSceneWidth));
    EXPECT_EQ(small.height, static_cast<std::size_t>(kSceneHeight));

    // The top half at one texture pixel per frame pixel keeps the whole frame's pixel pitch, so
    // the glow radius is the same share of the frame.
    kernel.set_viewport(std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 0.5f},
        ViewPortHolder::Pair{kSceneWidth, kSceneHeight / 2},
        ViewPortHolder::Pair{kSceneWidth, kSceneHeight}));
    EXPECT_EQ(kernel.working_size(kSceneWidth, kSceneHeight / 2).height,
              static_cast<std::size_t>(kSceneHeight / 2));

    // A tile taller than wide of a wide frame works at the frame's scale, as its radii expect.
    kernel.set_viewport(portrait_tile_of_a_wide_frame());
    const FilmBloomKernel::Size tile = kernel.working_size(1000, 2000);
    EXPECT_EQ(tile.width, 270u);
    EXPECT_EQ(tile.height, 540u);
}

TEST(FilmBloomKernel, AFourThousandRowSourceRendersAtBasicSize) {
    Image tall(32, 4000, {0.1f, 0.1f, 0.1f, 1.0f});
    for (int y = 1900; y < 2100; ++y) {
        for (int x = 8; x < 24; ++x) {
            tall.at(x, y, 0) = tall.at(x, y, 1) = tall.at(x, y, 2) = 1.0f;
        }
    }
    const Image out = render(State(), tall);
    ASSERT_EQ(out.height, 4000);
    for (float v : out.rgba) {
        ASSERT_TRUE(std::isfinite(v));
    }
    // The glow reaches beyond the bright band.
    EXPECT_GT(out.at(16, 1880, 1), 0.1f + 1e-3f);
}

TEST(FilmBloomKernel, ImpactZeroGivesTheSource) {
    State state;
    state.bloom_options.impact.value = 0.0f;
    EXPECT_EQ(max_difference(render(state, scene()), scene()), 0.0f);
}

TEST(FilmBloomKernel, SaturationZeroAddsGreyLight) {
    Image tinted = scene();
    for (int y = kSquareTop; y < kSquareTop + kSquareSide; ++y) {
        for (int x = kSquareLeft; x < kSquareLeft + kSquareSide; ++x) {
            tinted.at(x, y, 1) = 0.6f;
            tinted.at(x, y, 2) = 0.2f;
        }
    }
    State state;
    state.bloom_options.saturation.value = 0.0f;
    const Image out = render(state, tinted);
    float largest = 0.0f;
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            const float r = out.at(x, y, 0) - tinted.at(x, y, 0);
            const float g = out.at(x, y, 1) - tinted.at(x, y, 1);
            const float b = out.at(x, y, 2) - tinted.at(x, y, 2);
            ASSERT_NEAR(r, g, 1e-3f) << x << "," << y;
            ASSERT_NEAR(r, b, 1e-3f) << x << "," << y;
            largest = std::max(largest, r);
        }
    }
    EXPECT_GT(largest, 0.01f);
}

TEST(FilmBloomKernel, TheMaskViewIsTheGlowWithTheSourceAlpha) {
    State state;
    state.bloom_options.mask_view.mode = true;
    const Image glow = render(state, scene());
    const Image& full = default_render();
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(glow.at(x, y, c), full.at(x, y, c) - scene().at(x, y, c), 1e-5f);
                ASSERT_GE(glow.at(x, y, c), 0.0f);
            }
            ASSERT_EQ(glow.at(x, y, 3), 0.75f);
        }
    }
    // Light beside the square.
    EXPECT_GT(glow.at(kSquareLeft + kSquareSide + 4, kSquareTop + 10, 0), 1e-3f);
    // A 1 x 1 overscan mask is no mask; a black one takes the glow.
    EXPECT_EQ(max_difference(render(State(), scene(), upload(Image(1, 1))), full), 0.0f);
    const Image black(8, 8, {0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(max_difference(render(State(), scene(), upload(black)), scene()), 0.0f);
}

// The run forms of the passes (edges, emitter, weighted emitter, box average, blend) give the
// texel-by-texel picture within rounding: widths no multiple of sixteen,
// the working plane at the source's size and, for a region of a taller frame, smaller, the mask
// view, an overscan mask and a base picture.
TEST(FilmBloomKernel, TheRunFormsGiveTheTexelwisePicture) {
    Image picture = Image::noise(203, 77, 11);
    for (int y = 20; y < 40; ++y) {
        for (int x = 60; x < 90; ++x) {
            picture.at(x, y, 0) = picture.at(x, y, 1) = picture.at(x, y, 2) = 3.0f;
        }
    }
    const auto region = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.25f}, ViewPortHolder::Pair{1.0f, 0.5f},
        ViewPortHolder::Pair{203.0f, 77.0f}, ViewPortHolder::Pair{203.0f, 100.0f});
    State masked;
    masked.bloom_options.mask_view.mode = true;
    Image gate(31, 17, {1.0f, 1.0f, 1.0f, 1.0f});
    gate.at(3, 4, 0) = gate.at(3, 4, 1) = gate.at(3, 4, 2) = 0.25f;
    struct Case {
        const char* name;
        State state;
        std::shared_ptr<ViewPortHolder> viewport;
        bool gated;
    };
    for (const Case& c :
         {Case{"whole frame", State(), nullptr, false}, Case{"region", State(), region, true},
          Case{"mask view", masked, region, false}}) {
        SCOPED_TRACE(c.name);
        const auto mask = c.gated ? upload(gate) : nullptr;
        const Image runs = render(c.state, picture, mask, false, c.viewport);
        const Image texelwise = render(c.state, picture, mask, true, c.viewport);
        // The edge derivative's lanes weigh lumas in their own order: a last bit of a sample
        // can move a half-float texel of the edge mask by a step.
        EXPECT_LT(max_difference(runs, texelwise), 2e-4f);
        EXPECT_GT(max_difference(runs, picture), 0.1f);
    }
}

// The threshold pass alone: a luma equal to the threshold counts as above it. The inverse
// texture it also writes is the complement of the threshold in red, green and blue.
Image threshold(const Image& image, float upper, float falloff) {
    const auto destination = upload(Image(image.width, image.height));
    const auto inverse = upload(Image(image.width, image.height));
    Kernel pass(queue(), FilmBloomEmitterKernel::kKernelName, upload(image), destination, true, "");
    pass.argument_callback = [&](CommandEncoder& encoder) {
        encoder.set(upper, 2);
        encoder.set(falloff, 3);
        encoder.set(inverse, 4);
        encoder.set(std::uint32_t{0}, 5);
        return CommandEncoder::Size{};
    };
    pass.process();
    const Image out = download(destination);
    const Image complement = download(inverse);
    for (int i = 0; i < image.width * image.height * 4; ++i) {
        EXPECT_EQ(complement.rgba[i], i % 4 == 3 ? out.rgba[i] : 1.0f - out.rgba[i]) << i;
    }
    return out;
}

TEST(FilmBloomEmitterKernel, TheThresholdKeepsWhatIsAtOrAboveItAndTheFalloffDimsTheRest) {
    // Luma of pure red is exactly 0.299.
    Image image(3, 1, {1.0f, 0.0f, 0.0f, 0.5f});
    image.at(1, 0, 0) = 0.99f;
    image.at(2, 0, 0) = 0.2f;
    struct Case {
        float falloff;
        float below_factor;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.3f, 0.7f}, Case{1.0f, 0.0f}}) {
        SCOPED_TRACE(c.falloff);
        const Image out = threshold(image, 0.299f, c.falloff);
        EXPECT_EQ(out.at(0, 0, 0), 1.0f);
        EXPECT_NEAR(out.at(1, 0, 0), 0.99f * c.below_factor, 1e-6f);
        EXPECT_NEAR(out.at(2, 0, 0), 0.2f * c.below_factor, 1e-6f);
        EXPECT_EQ(out.at(2, 0, 3), 0.5f);
    }
}

TEST(FilmBloomEmitterKernel, GlowIsTheAmplifiedBlurWeakenedByTheInverseMask) {
    // Flat 0.8 is above the threshold: blurring changes nothing, the inverse mask is 0.2.
    const Image flat(16, 12, {0.8f, 0.8f, 0.8f, 1.0f});
    const auto source = upload(flat);
    const auto destination = upload(Image(16, 12));
    FilmBloomEmitterKernel::Options options;
    options.glow_radius = 3.0f;
    options.inverse_mask_radius = 5.0f;
    FilmBloomEmitterKernel emitter(queue(), options, source, destination, true, "");
    emitter.process();
    const float expected = 0.8f * std::exp2(2.5f * options.brightness) * 0.2f;
    const Image out = download(destination);
    EXPECT_NEAR(out.at(7, 5, 0), expected, 1e-3f);
    EXPECT_NEAR(out.at(0, 0, 2), expected, 1e-3f);
    EXPECT_NEAR(out.at(3, 3, 3), 1.0f, 1e-6f);

    // The inverse mask texture is kept while the source's descriptor stays, and made anew after.
    const std::shared_ptr<TextureHolder> kept = emitter.get_inverse_target();
    emitter.process();
    EXPECT_EQ(emitter.get_inverse_target(), kept);
    const auto other = upload(Image(8, 8, {0.8f, 0.8f, 0.8f, 1.0f}));
    static_cast<Kernel&>(emitter).process(other, upload(Image(8, 8)));
    EXPECT_NE(emitter.get_inverse_target(), kept);
    EXPECT_EQ(emitter.get_inverse_target()->get_width(), 8u);
}

} // namespace
} // namespace morvanta::test
