// The film grain on the real device: the host's derivations for the sizes they are defined at,
// grain strength by amount, one pattern per seed, the kept fields against the one-pass form,
// tiles and viewports, the perforation mask, and hostile records.
#include "film/effects/grain/film_grain_kernel.h"
#include "film/effects/grain/grain_derivations.h"
#include "film/effects/grain/grain_field_cache.h"
#include "film/effects/grain/grain_random.h"
#include "gpu/framework/channels_transform.h"
#include "gpu/framework/optical_resolution.h"
#include "gpu/framework/shader_types.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace morvanta::test {
namespace {

constexpr int kSide = 64;

// A small canvas keeps the grain texture small; production keeps the record's 5200 x 3100.
State small_canvas_state() {
    State state;
    state.grain_options.canvas_size = {256.0f, 256.0f};
    return state;
}

Image render(const State& state, const Image& image,
             const std::shared_ptr<TextureHolder>& mask = nullptr,
             const std::shared_ptr<ViewPortHolder>& viewport = nullptr, bool per_sample = false) {
    const auto destination = upload(Image(image.width, image.height));
    FilmGrainKernel kernel(queue(), state.grain_options, upload(image), destination, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    if (per_sample) {
        kernel.use_per_sample_forms();
    }
    kernel.set_viewport(viewport);
    kernel.process();
    return download(destination);
}

// The kept field holds half floats: a grain texel within its own rounding, a wrong texel off by
// the noise (about 0.05 here).
constexpr float kFieldRounding = 2e-4f;

Image ramp_image(int width, int height) {
    Image ramp(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float v = static_cast<float>(x + y) / static_cast<float>(width + height);
            ramp.at(x, y, 0) = v;
            ramp.at(x, y, 1) = 1.0f - v;
            ramp.at(x, y, 2) = 0.5f * v;
            ramp.at(x, y, 3) = 1.0f;
        }
    }
    return ramp;
}

double luminance_deviation(const Image& image, int x0, int x1) {
    double sum = 0.0;
    double squares = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double l = 0.2125 * image.at(x, y, 0) + 0.7154 * image.at(x, y, 1) +
                             0.0721 * image.at(x, y, 2);
            sum += l;
            squares += l * l;
            ++count;
        }
    }
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

const Image& grey() {
    static const Image image(kSide, kSide, {0.5f, 0.5f, 0.5f, 1.0f});
    return image;
}

TEST(FilmGrainKernel, CanvasRatioRadiusAndGrainSizeFollowTheDestination) {
    struct Case {
        const char* name;
        std::size_t width, height;
        float viewport_w, viewport_h;
        int resolution_type;
        float k, radius;
        std::size_t grain_w, grain_h;
    };
    // At the defaults, k = 1: 1 * 4.075 * 1.6 * (0.3 * 0.04 + 0.7 * 0.2 + 0.05) = 1.31704.
    const Case cases[] = {
        {"canvas-sized", 5200, 3100, 1.0f, 1.0f, 0, 1.0f, 1.31704f, 5200, 3100},
        {"quarter preview", 1300, 775, 1.0f, 1.0f, 0, 4.0f, 1.31704f / 4.0f, 5200, 3100},
        // A viewport reads the whole frame's grain texture.
        {"quarter viewport", 1300, 775, 0.25f, 0.25f, 0, 1.0f, 1.31704f, 5200, 3100},
        {"positive film", 5200, 3100, 1.0f, 1.0f, 1, 1.0f, 1.31704f * 1.2f / 1.6f, 5200, 3100},
        {"other film type", 5200, 3100, 1.0f, 1.0f, 7, 1.0f, 1.31704f, 5200, 3100},
        // The wider ratio decides: 3100 / 1000 against 5200 / 2600.
        {"tall", 2600, 1000, 1.0f, 1.0f, 0, 3.1f, 1.31704f / 3.1f, 8060, 3100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        state.grain_options.resolution_type = c.resolution_type;
        FilmGrainKernel kernel(queue(), state.grain_options, nullptr, nullptr, true, "");
        const FilmGrainKernel::Plan plan = kernel.plan(
            c.width, c.height, {0.0f, 0.0f, c.viewport_w, c.viewport_h}, 1u << 20, 1u << 20);
        EXPECT_NEAR(plan.canvas_ratio, c.k, 1e-5f * c.k);
        EXPECT_NEAR(plan.softening_radius, c.radius, 1e-4f);
        EXPECT_NEAR(static_cast<double>(plan.grain_width), static_cast<double>(c.grain_w), 1.0);
        EXPECT_NEAR(static_cast<double>(plan.grain_height), static_cast<double>(c.grain_h), 1.0);
    }
    // The device's limit caps the grain texture.
    FilmGrainKernel kernel(queue(), states::Grain{}, nullptr, nullptr, true, "");
    const FilmGrainKernel::Plan capped =
        kernel.plan(1300, 775, FilmGrainKernel::Frame{}, 4096, 2048);
    EXPECT_EQ(capped.grain_width, 4096u);
    EXPECT_EQ(capped.grain_height, 2048u);
}

TEST(FilmGrainKernel, GeneratorOptionsComeFromTheRecord) {
    State state;
    state.grain_options.scale.value = 30.0f;
    state.grain_options.color.value = 0.0f;
    FilmGrainKernel kernel(queue(), state.grain_options, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(kernel.get_options().scale, 1.4f);
    EXPECT_FLOAT_EQ(kernel.get_options().color, 0.0f);
    EXPECT_EQ(kernel.get_options().is_clustered, 1u);
    // Without colour the channels are independent, not monochrome.
    state.grain_options.is_colored = false;
    kernel.set_state(state.grain_options);
    EXPECT_FLOAT_EQ(kernel.get_options().color, 1.0f);
}

TEST(FilmGrainKernel, DeviationOnFlatGreyGrowsWithTheAmount) {
    double previous = -1.0;
    for (const float amount : {0.0f, 50.0f, 100.0f}) {
        SCOPED_TRACE(amount);
        State state = small_canvas_state();
        state.grain_options.amount.value = amount;
        film_grain_random().seed(7);
        const double deviation = luminance_deviation(render(state, grey()), 0, kSide);
        EXPECT_GT(deviation, previous * 1.2);
        previous = deviation;
    }
    // Even amount 0 grains: the curve keeps 0.2.
    EXPECT_GT(previous, 1e-3);
}

// The timer is held until the source is seeded again: a kept field and a new one give one
// pattern, so the pattern does not depend on what the cache happens to hold.
TEST(FilmGrainKernel, RendersOfOneStateShowOnePatternAndASeedDrawsAnother) {
    const State state = small_canvas_state();
    film_grain_random().seed(11);
    const Image first = render(state, grey());
    EXPECT_EQ(max_difference(render(state, grey()), first), 0.0f);
    film_grain_random().seed(12);
    EXPECT_GT(max_difference(render(state, grey()), first), 1e-3f);
    film_grain_random().seed(11);
    EXPECT_EQ(max_difference(render(state, grey()), first), 0.0f);
    // Opaque input stays opaque; colours stay within [0, 1].
    for (float v : first.rgba) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(first.at(3, 5, 3), 1.0f);
}

// Renders with nothing kept, and the bound put back.
Image render_without_kept_fields(const State& state, const Image& image,
                                 const std::shared_ptr<ViewPortHolder>& viewport = nullptr) {
    grain::GrainFieldCache& cache = grain::field_cache();
    const std::size_t bound = cache.max_bytes();
    cache.set_max_bytes(0);
    const Image result = render(state, image, nullptr, viewport);
    cache.set_max_bytes(bound);
    return result;
}

// The generator's runs: for a field, or for a reduced view's box weights, which it makes without
// one.
std::uint64_t generator_runs(const grain::GrainFieldCache& cache) {
    return cache.generations() + cache.weight_generations();
}

// The generator reads the cluster size, the size, the rotation and the canvas (and the timer);
// the amount, the tone cuts, the colour and the softening act after it.
TEST(FilmGrainKernel, TheFieldIsGeneratedAgainOnlyWhenWhatTheGeneratorReadsChanges) {
    const struct {
        const char* name;
        void (*edit)(states::Grain&);
        bool generates;
    } cases[] = {
        {"cluster size", [](states::Grain& g) { g.cluster_size = 3.0f; }, true},
        {"size", [](states::Grain& g) { g.scale.value = 1.2f; }, true},
        {"rotation", [](states::Grain& g) { g.rotation = 2.0f; }, true},
        {"canvas", [](states::Grain& g) { g.canvas_size.width = 320.0f; }, true},
        {"amount", [](states::Grain& g) { g.amount.value = 80.0f; }, false},
        {"shadows", [](states::Grain& g) { g.shadows.value = 10.0f; }, false},
        {"highlights", [](states::Grain& g) { g.highlights.value = 90.0f; }, false},
        {"colour", [](states::Grain& g) { g.color.value = 90.0f; }, false},
        {"colour off", [](states::Grain& g) { g.is_colored = false; }, false},
        {"resolution", [](states::Grain& g) { g.resolution_factor.value = 20.0f; }, false},
        {"film type", [](states::Grain& g) { g.resolution_type = 1; }, false},
    };
    grain::GrainFieldCache& cache = grain::field_cache();
    const State base = small_canvas_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        film_grain_random().seed(3);
        render(base, grey());
        const std::uint64_t before = generator_runs(cache);
        State edited = base;
        c.edit(edited.grain_options);
        const Image kept = render(edited, grey());
        EXPECT_EQ(generator_runs(cache) - before, c.generates ? 1u : 0u);
        // A kept field gives the texels of a new one.
        EXPECT_EQ(max_difference(kept, render_without_kept_fields(edited, grey())), 0.0f);
    }

    film_grain_random().seed(3);
    render(base, grey());
    std::uint64_t before = generator_runs(cache);
    // Another picture of the same size keeps the field.
    const Image ramp = ramp_image(kSide, kSide);
    const Image kept_ramp = render(base, ramp);
    EXPECT_EQ(generator_runs(cache), before);
    EXPECT_EQ(max_difference(kept_ramp, render_without_kept_fields(base, ramp)), 0.0f);

    // A new timer, another queue and another picture size generate.
    film_grain_random().seed(4);
    before = generator_runs(cache);
    render(base, grey());
    EXPECT_EQ(generator_runs(cache), before + 1);
    const void* other_queue = gpu_device_cache::instance().get_default_command_queue();
    ASSERT_NE(other_queue, queue());
    {
        FilmGrainKernel kernel(other_queue, base.grain_options, upload(grey()),
                               upload(Image(kSide, kSide)), true, "");
        kernel.process();
    }
    gpu_device_cache::instance().return_command_queue(other_queue);
    EXPECT_EQ(generator_runs(cache), before + 2);
    render(base, Image(kSide, kSide / 2, {0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(generator_runs(cache), before + 3);
}

// A render generates the field ahead, before it makes its stages, or a reduced view's box weights
// without a field: the kernel must find them (no second generation) for every placement it reads
// the field at, and show what it shows without them generated ahead; what the cache cannot keep
// is not generated ahead at all.
TEST(FilmGrainKernel, AFieldGeneratedAheadIsTheOneTheKernelReads) {
    const auto placed = [](float x0, float y0, float size, float width, float height) {
        return std::make_shared<ViewPortHolder>(
            ViewPortHolder::Pair{x0, y0}, ViewPortHolder::Pair{size, size},
            ViewPortHolder::Pair{width, height}, ViewPortHolder::Pair{float(kSide), float(kSide)});
    };
    const struct {
        const char* name;
        std::shared_ptr<ViewPortHolder> viewport;
        int width;
        int height;
        // A timer of its own, so that no field of another test is kept under its key.
        std::uint32_t seed;
        // The small canvas is reduced by a view of at most a third of its side.
        bool weighs;
    } cases[] = {
        {"whole frame", nullptr, 2 * kSide, 2 * kSide, 71, false},
        {"tile", placed(0.25f, 0.5f, 0.5f, kSide / 2.0f, kSide / 2.0f), kSide / 2, kSide / 2, 72,
         true},
        {"reduced view", placed(0.0f, 0.0f, 1.0f, kSide / 4.0f, kSide / 4.0f), kSide / 4, kSide / 4,
         73, true},
    };
    grain::GrainFieldCache& cache = grain::field_cache();
    const State state = small_canvas_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image ramp = ramp_image(c.width, c.height);
        film_grain_random().seed(c.seed);
        const Image expected = render_without_kept_fields(state, ramp, c.viewport);
        const auto picture = upload(ramp);
        const std::uint64_t before = cache.generations();
        const std::uint64_t weighed = cache.weight_generations();
        FilmGrainKernel::generate_field_ahead(queue(), state.grain_options, picture,
                                              c.viewport.get(), "");
        const std::uint64_t fields = before + (c.weighs ? 0 : 1);
        const std::uint64_t weights = weighed + (c.weighs ? 1 : 0);
        EXPECT_EQ(cache.generations(), fields);
        EXPECT_EQ(cache.weight_generations(), weights);
        const Image ahead = render(state, ramp, nullptr, c.viewport);
        EXPECT_EQ(cache.generations(), fields);
        EXPECT_EQ(cache.weight_generations(), weights);
        EXPECT_EQ(max_difference(ahead, expected), 0.0f);

        const std::size_t bound = cache.max_bytes();
        cache.set_max_bytes(0);
        FilmGrainKernel::generate_field_ahead(queue(), state.grain_options, picture,
                                              c.viewport.get(), "");
        cache.set_max_bytes(bound);
        EXPECT_EQ(cache.generations(), fields);
        EXPECT_EQ(cache.weight_generations(), weights);
    }
}

TEST(FilmGrainKernel, KeptFieldsStayWithinTheBoundAndAFullCacheStillRenders) {
    grain::GrainFieldCache& cache = grain::field_cache();
    const std::size_t bound = cache.max_bytes();
    EXPECT_EQ(bound, std::size_t{512} << 20);
    const State a = small_canvas_state();
    State b = a;
    b.grain_options.rotation = 2.0f;
    State c = a;
    c.grain_options.rotation = 3.0f;
    film_grain_random().seed(9);
    cache.set_max_bytes(0);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.stored_bytes(), 0u);
    cache.set_max_bytes(bound);

    // A picture that reads each grain texel several times: its field is kept without box
    // weights.
    const auto grey = [] {
        static const Image image(2 * kSide, 2 * kSide, {0.5f, 0.5f, 0.5f, 1.0f});
        return image;
    };
    const Image first = render(a, grey());
    ASSERT_EQ(cache.size(), 1u);
    const std::size_t one = cache.stored_bytes();
    // The texels a 128 x 128 picture reads of a 256 x 256 grain texture: all of them, in half
    // floats.
    EXPECT_GE(one, std::size_t{256} * 256 * 8);
    EXPECT_LT(one, std::size_t{256} * 256 * 16);

    // Room for two: the least recently used goes.
    cache.set_max_bytes(2 * one);
    render(b, grey());
    render(c, grey());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.stored_bytes(), 2 * one);
    std::uint64_t before = cache.generations();
    render(c, grey());
    EXPECT_EQ(cache.generations(), before);
    EXPECT_EQ(max_difference(render(a, grey()), first), 0.0f);
    EXPECT_EQ(cache.generations(), before + 1);
    // b was used least recently.
    render(c, grey());
    EXPECT_EQ(cache.generations(), before + 1);
    render(b, grey());
    EXPECT_EQ(cache.generations(), before + 2);

    // Too small for one field: nothing is kept, every render still grains.
    cache.set_max_bytes(one - 1);
    EXPECT_EQ(cache.size(), 0u);
    before = cache.generations();
    EXPECT_EQ(max_difference(render(a, grey()), first), 0.0f);
    EXPECT_EQ(max_difference(render(a, grey()), first), 0.0f);
    EXPECT_EQ(cache.generations(), before + 2);
    EXPECT_EQ(cache.stored_bytes(), 0u);
    cache.set_max_bytes(bound);
}

// The viewport and the full frame render at once on their own queues, sharing the cache.
TEST(FilmGrainKernel, ConcurrentRendersGetTheTexelsOfRendersOneAtATime) {
    State states[2] = {small_canvas_state(), small_canvas_state()};
    states[1].grain_options.cluster_size = 2.5f;
    film_grain_random().seed(21);
    const Image expected[2] = {render_without_kept_fields(states[0], grey()),
                               render_without_kept_fields(states[1], grey())};
    const void* queues[2] = {queue(), gpu_device_cache::instance().get_default_command_queue()};
    std::vector<std::future<float>> renders;
    for (int t = 0; t < 2; ++t) {
        renders.push_back(std::async(std::launch::async, [&, t] {
            float worst = 0.0f;
            for (int i = 0; i < 6; ++i) {
                const int which = (i + t) % 2;
                const auto destination = upload(Image(kSide, kSide));
                FilmGrainKernel kernel(queues[t], states[which].grain_options, upload(grey()),
                                       destination, true, "");
                kernel.process();
                worst = std::max(worst, max_difference(download(destination), expected[which]));
            }
            return worst;
        }));
    }
    for (auto& r : renders) {
        EXPECT_EQ(r.get(), 0.0f);
    }
    gpu_device_cache::instance().return_command_queue(queues[1]);
}

Image crop(const Image& image, int x0, int y0, int width, int height) {
    Image part(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                part.at(x, y, c) = image.at(x0 + x, y0 + y, c);
            }
        }
    }
    return part;
}

// A tile or a viewport shows the grain the whole frame has at that place, and generates only
// what it reads.
TEST(FilmGrainKernel, ATileShowsTheGrainOfTheWholeFrameThere) {
    const State state = small_canvas_state();
    const Image ramp = ramp_image(kSide, kSide);
    film_grain_random().seed(31);
    const Image whole = render(state, ramp);
    const struct {
        int x0, y0, width, height;
    } tiles[] = {{16, 8, 32, 40}, {0, 0, 24, 64}, {37, 21, 27, 43}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.x0 * 100 + t.y0);
        const auto viewport = std::make_shared<ViewPortHolder>(
            ViewPortHolder::Pair{t.x0 / float(kSide), t.y0 / float(kSide)},
            ViewPortHolder::Pair{t.width / float(kSide), t.height / float(kSide)},
            ViewPortHolder::Pair{float(t.width), float(t.height)},
            ViewPortHolder::Pair{float(kSide), float(kSide)});
        const Image tile =
            render(state, crop(ramp, t.x0, t.y0, t.width, t.height), nullptr, viewport);
        // The softening reads past a tile's edge; a margin of two pixels holds its radius.
        float worst = 0.0f;
        for (int y = 2; y < t.height - 2; ++y) {
            for (int x = 2; x < t.width - 2; ++x) {
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst,
                                     std::fabs(tile.at(x, y, c) - whole.at(t.x0 + x, t.y0 + y, c)));
                }
            }
        }
        EXPECT_LT(worst, kFieldRounding);
    }

    // A 64-pixel picture of the default canvas reads the 3 x 3 box around each pixel of a
    // 5200 x 5200 grain texture (a texel more for the few whose box centres lie next to a texel
    // edge), and a zoomed viewport around each of its own.
    const FilmGrainKernel kernel(queue(), states::Grain{}, nullptr, nullptr, true, "");
    const FilmGrainKernel::Plan small = kernel.plan(64, 64, {}, 16384, 16384);
    EXPECT_EQ(small.grain_width, 5200u);
    EXPECT_EQ(small.grain_height, 5200u);
    EXPECT_LE(small.cols.size(), 3u * 64 + 8);
    EXPECT_LE(small.rows.size(), 3u * 64 + 8);
    const FilmGrainKernel::Plan zoomed =
        kernel.plan(1600, 1000, {0.4f, 0.4f, 0.1f, 0.1f, 16000.0f, 10000.0f}, 16384, 16384);
    EXPECT_EQ(zoomed.grain_width, 5200u);
    EXPECT_EQ(zoomed.grain_height, 3250u);
    EXPECT_LE(zoomed.cols.size(), 5200u / 10 + 6);
    EXPECT_GE(zoomed.cols.front(), 5200 * 4 / 10 - 3);
}

// A reduced view (every third pixel of the frame, as a zoomed-out viewport) shows at each pixel
// the grain the whole frame has there; on a flat picture the two agree within the field's
// rounding. Its width is no multiple of the kernel's run of eight, and its sides differ.
TEST(FilmGrainKernel, AReducedViewShowsTheGrainOfTheWholeFrameAtItsPixels) {
    const State state = small_canvas_state();
    constexpr int kWidth = 63;
    constexpr int kHeight = 45;
    const Image flat(kWidth, kHeight, {0.5f, 0.5f, 0.5f, 1.0f});
    film_grain_random().seed(41);
    const Image whole = render(state, flat);
    const auto viewport = std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 1.0f},
        ViewPortHolder::Pair{kWidth / 3.0f, kHeight / 3.0f},
        ViewPortHolder::Pair{float(kWidth), float(kHeight)});
    const Image view =
        render(state, Image(kWidth / 3, kHeight / 3, {0.5f, 0.5f, 0.5f, 1.0f}), nullptr, viewport);
    float worst = 0.0f;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst,
                                 std::fabs(view.at(x, y, c) - whole.at(3 * x + 1, 3 * y + 1, c)));
            }
        }
    }
    EXPECT_LT(worst, kFieldRounding);
    EXPECT_GT(luminance_deviation(view, 0, view.width), 1e-3);
}

TEST(FilmGrainKernel, ThePerforationMaskLeavesItsHolesUngrained) {
    const State state = small_canvas_state();
    Image half(kSide, kSide, {1.0f, 1.0f, 1.0f, 1.0f});
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide / 2; ++x) {
            half.at(x, y, 0) = half.at(x, y, 1) = half.at(x, y, 2) = 0.0f;
        }
    }
    // Handed over the way the gate publishes it.
    OverscanMask gate;
    const auto destination = upload(Image(kSide, kSide));
    FilmGrainKernel kernel(queue(), state.grain_options, upload(grey()), destination, true, "");
    gate.add_listener([&] { kernel.set_overscan_mask(gate.get_mask()); });
    gate.set_mask(upload(half));
    for (const auto& listener : gate.listeners()) {
        listener();
    }
    kernel.process();
    const Image masked = download(destination);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide / 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(masked.at(x, y, c), grey().at(x, y, c), 1e-4f) << x << "," << y;
            }
        }
    }
    EXPECT_GT(luminance_deviation(masked, kSide / 2, kSide), 1e-3);

    // A 1 x 1 mask is no mask.
    film_grain_random().seed(5);
    const Image unmasked = render(state, grey());
    film_grain_random().seed(5);
    const Image placeholder = render(state, grey(), upload(Image(1, 1)));
    EXPECT_EQ(max_difference(placeholder, unmasked), 0.0f);
    EXPECT_GT(luminance_deviation(placeholder, 0, kSide), 1e-3);
}

TEST(FilmGrainKernel, HostileRecordsRenderWithinBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    struct Case {
        const char* name;
        void (*edit)(states::Grain&, float, float);
    };
    const Case cases[] = {
        {"cluster size 0", [](states::Grain& g, float, float) { g.cluster_size = 0.0f; }},
        {"cluster size huge", [](states::Grain& g, float h, float) { g.cluster_size = h; }},
        {"cluster size NaN", [](states::Grain& g, float, float n) { g.cluster_size = n; }},
        {"scale huge", [](states::Grain& g, float h, float) { g.scale.value = h; }},
        {"scale range empty",
         [](states::Grain& g, float, float) { g.scale.min = g.scale.max = 5.0f; }},
        {"resolution NaN", [](states::Grain& g, float, float n) { g.resolution_factor.value = n; }},
        {"resolution huge",
         [](states::Grain& g, float h, float) { g.resolution_factor.value = -h; }},
        {"amount huge", [](states::Grain& g, float h, float) { g.amount.value = h; }},
        {"amount range huge", [](states::Grain& g, float h, float) { g.amount.max = -h; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state = small_canvas_state();
        c.edit(state.grain_options, huge, nan);
        FilmGrainKernel kernel(queue(), state.grain_options, nullptr, nullptr, true, "");
        const FilmGrainKernel::Plan plan =
            kernel.plan(kSide, kSide, FilmGrainKernel::Frame{}, 16384, 16384);
        EXPECT_LE(plan.softening_radius, 2.0f * 16.0f / plan.canvas_ratio * 1.6f * 1.05f);
        const Image result = render(state, grey());
        for (float v : result.rgba) {
            ASSERT_TRUE(std::isfinite(v));
        }
    }
    // The canvas sizes the grain texture: it is held to 8192 a side.
    for (const float side : {huge, -huge, nan, 0.0f}) {
        State state;
        state.grain_options.canvas_size = {side, side};
        FilmGrainKernel kernel(queue(), state.grain_options, nullptr, nullptr, true, "");
        const FilmGrainKernel::Plan plan =
            kernel.plan(kSide, kSide, FilmGrainKernel::Frame{}, 1u << 20, 1u << 20);
        EXPECT_GE(plan.grain_width, 1u);
        EXPECT_LE(plan.grain_width, 8192u);
        EXPECT_LE(plan.grain_height, 8192u);
    }
}

// A softening too narrow to reach a neighbour hands the picture on instead of copying it twice,
// and only then: widths either side of where the spline's side taps start, on a picture whose
// neighbours differ, a destination that is the picture itself and one of another size.
TEST(FilmGrainKernel, OnlyASofteningThatKeepsEveryTexelHandsThePictureOn) {
    Image checker = ramp_image(37, 19);
    for (int y = 0; y < checker.height; ++y) {
        for (int x = 0; x < checker.width; ++x) {
            checker.at(x, y, 1) = (x + y) % 2 == 0 ? 0.9f : 0.1f;
        }
    }
    const auto source = upload(checker);
    const auto destination = upload(Image(checker.width, checker.height));
    struct Case {
        float r;
        bool kept;
    };
    const Case cases[] = {{0.05f, true},  {0.4f, true},  {0.66f, true},
                          {0.67f, false}, {0.8f, false}, {1.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        EXPECT_EQ(grain::softening_keeps_the_picture(c.r, 0), c.kept);
        const auto expected = upload(Image(checker.width, checker.height));
        OpticalResolution(queue(), source, expected, DeresolutionOptions{{c.r, c.r, c.r, 0.0f}},
                          ChannelsTransform{}, MVNT_ADDRESS_CLAMP, true, "")
            .process();
        const auto softened = grain::soften(queue(), source, destination, c.r, 0, true, "");
        EXPECT_EQ(softened == source, c.kept);
        EXPECT_EQ(max_difference(download(softened), download(expected)), 0.0f);
        EXPECT_EQ(max_difference(download(expected), checker) == 0.0f, c.kept);
        // In place the picture still gets a texture of its own to be read from.
        const auto in_place = grain::soften(queue(), source, source, c.r, 0, true, "");
        EXPECT_NE(in_place, source);
        EXPECT_EQ(max_difference(download(in_place), download(expected)), 0.0f);
    }
    // A destination of another size is not read as the picture: the picture is resampled to it.
    EXPECT_NE(grain::soften(queue(), source, upload(Image(20, 10)), 0.4f, 0, true, ""), source);
    // The other film type blurs by its own taps.
    EXPECT_FALSE(grain::softening_keeps_the_picture(0.4f, 1));
}

// The whole grain texture generated, as the resampler's reads alone need not: the reference the
// kernel's partial generation must match.
Image render_fully_generated(const State& state, const Image& image) {
    const auto source = upload(image);
    const auto destination = upload(Image(image.width, image.height));
    FilmGrainKernel host(queue(), state.grain_options, nullptr, nullptr, true, "");
    const FilmGrainKernel::Plan plan =
        host.plan(image.width, image.height, FilmGrainKernel::Frame{}, 1u << 20, 1u << 20);
    const auto softened = grain::soften(queue(), source, destination, plan.softening_radius,
                                        state.grain_options.resolution_type, true, "");
    TextureDesc desc = destination->get_desc();
    desc.width = plan.grain_width;
    desc.height = plan.grain_height;
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    const auto grain_texture = TextureHolder::Make(queue(), desc);
    FilmGrainGenerator(queue(), host.get_options(), source, grain_texture, true, "").process();
    impl::FilmGrainKernelImpl(queue(), state.grain_options, false, softened, destination,
                              grain_texture, nullptr, true, "")
        .process();
    return download(destination);
}

// The kept field and the mix give the one-pass form's pixels: a larger grain reads less of the
// grain texture, and a picture much smaller than the canvas reads scattered texels of it.
TEST(FilmGrainKernel, TheFieldAndTheMixGiveThePixelsOfTheOnePassForm) {
    // "Size" at its minimum, midway and at its maximum: resample scales 1, 1.75 and 2.5 of a
    // 256-texel grain texture (k = 4); then a 61 x 23 picture (k = 11.1, 677 x 256 texels). Those
    // read fewer box texels than the mix has and mix where they read; a 128-pixel picture (k = 2)
    // reads more and mixes the texture first.
    const struct {
        float size;
        int width, height;
        std::size_t generated;
    } cases[] = {{1.0f, kSide, kSide, 256},
                 {24.5f, kSide, kSide, 149},
                 {48.0f, kSide, kSide, 105},
                 {1.0f, 61, 23, 256},
                 {1.0f, 128, 128, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size * 100 + c.width);
        State state = small_canvas_state();
        state.grain_options.scale.value = c.size;
        const FilmGrainKernel kernel(queue(), state.grain_options, nullptr, nullptr, true, "");
        const FilmGrainKernel::Plan plan =
            kernel.plan(c.width, c.height, FilmGrainKernel::Frame{}, 4096, 4096);
        EXPECT_EQ(plan.generated_height, c.generated);
        EXPECT_LE(plan.cols.size(), std::min<std::size_t>(5 * c.width, plan.generated_width));
        const Image ramp = ramp_image(c.width, c.height);
        film_grain_random().seed(23);
        const Image partial = render(state, ramp);
        EXPECT_LT(max_difference(partial, render_fully_generated(state, ramp)), kFieldRounding);
    }
}

// The run forms of the resampler and the mix, and a view's kept box weights, against the forms
// that mix and resample texel by texel: widths no multiple of the runs of eight and sixteen, frame
// edges, tiles and reduced views that are not the whole frame, without colour, a larger grain and
// the perforation mask.
TEST(FilmGrainKernel, TheRunFormsGiveThePixelsOfThePerSampleForms) {
    Image half(131, 97, {1.0f, 1.0f, 1.0f, 1.0f});
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < 40; ++x) {
            half.at(x, y, 0) = half.at(x, y, 1) = half.at(x, y, 2) = 0.0f;
        }
    }
    const auto mask = upload(half);
    struct Case {
        const char* name;
        int frame_w, frame_h;
        // The destination's part of the frame, in frame pixels, and its own size.
        int x0, y0, part_w, part_h, width, height;
        float size;
        bool colored;
        bool masked;
    };
    const Case cases[] = {
        {"whole frame", 131, 97, 0, 0, 131, 97, 131, 97, 1.0f, true, false},
        {"whole frame, masked", 131, 97, 0, 0, 131, 97, 131, 97, 1.0f, true, true},
        {"larger grain", 131, 97, 0, 0, 131, 97, 131, 97, 24.5f, true, false},
        {"monochrome", 131, 97, 0, 0, 131, 97, 131, 97, 1.0f, false, false},
        {"tile", 131, 97, 37, 21, 45, 33, 45, 33, 1.0f, true, false},
        {"tile at the right edge", 131, 97, 83, 50, 48, 47, 48, 47, 1.0f, true, false},
        {"small whole frame", 61, 23, 0, 0, 61, 23, 61, 23, 1.0f, true, false},
        {"reduced view", 63, 45, 0, 0, 63, 45, 21, 15, 1.0f, true, false},
        {"reduced view, masked", 63, 45, 0, 0, 63, 45, 21, 15, 1.0f, true, true},
        {"reduced part", 189, 135, 30, 12, 123, 90, 41, 30, 1.0f, true, false},
        {"reduced part, monochrome", 189, 135, 30, 12, 123, 90, 41, 30, 1.0f, false, false},
        // Boxes that do not step with their texels.
        {"reduced part, larger grain", 189, 135, 30, 12, 123, 90, 41, 30, 24.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state = small_canvas_state();
        state.grain_options.scale.value = c.size;
        state.grain_options.is_colored = c.colored;
        std::shared_ptr<ViewPortHolder> viewport;
        if (c.part_w != c.frame_w || c.width != c.frame_w) {
            const auto fw = static_cast<float>(c.frame_w);
            const auto fh = static_cast<float>(c.frame_h);
            viewport = std::make_shared<ViewPortHolder>(
                ViewPortHolder::Pair{c.x0 / fw, c.y0 / fh},
                ViewPortHolder::Pair{c.part_w / fw, c.part_h / fh},
                ViewPortHolder::Pair{float(c.width), float(c.height)},
                ViewPortHolder::Pair{fw, fh});
        }
        const Image ramp = ramp_image(c.width, c.height);
        film_grain_random().seed(27);
        const Image fast = render(state, ramp, c.masked ? mask : nullptr, viewport);
        const Image reference = render(state, ramp, c.masked ? mask : nullptr, viewport, true);
        EXPECT_LT(max_difference(fast, reference), 2e-6f);
        EXPECT_GT(luminance_deviation(fast, c.width / 2, c.width), 1e-3);
    }
}

// Colours past [0, 1] (scene values and negatives from the chain above), where the lifts start
// from zero and the tone weights fall below the smallest float, and a texel that is not finite:
// the run forms still give the per-sample pixels wherever those are finite.
TEST(FilmGrainKernel, TheRunFormsFollowThePerSampleFormsOutsideTheUnitRange) {
    Image wide(61, 23);
    for (int y = 0; y < wide.height; ++y) {
        for (int x = 0; x < wide.width; ++x) {
            const float v = -0.5f + 4.5f * static_cast<float>(x) / static_cast<float>(wide.width);
            wide.at(x, y, 0) = v;
            wide.at(x, y, 1) = 0.25f * v;
            wide.at(x, y, 2) = y % 2 == 0 ? 0.0f : 1.0f - v;
            wide.at(x, y, 3) = 1.0f;
        }
    }
    Image with_infinity = wide;
    with_infinity.at(60, 22, 1) = std::numeric_limits<float>::infinity();
    // The whole frame (the plain runs) and a reduced view (the weighted and mixed runs). The
    // reduced view takes finite colours only: its two forms spread an infinite texel unalike.
    struct Case {
        const char* name;
        const Image& picture;
        std::shared_ptr<ViewPortHolder> viewport;
    };
    const Case cases[] = {
        {"whole frame", with_infinity, nullptr},
        {"reduced view", wide,
         std::make_shared<ViewPortHolder>(
             ViewPortHolder::Pair{0.0f, 0.0f}, ViewPortHolder::Pair{1.0f, 1.0f},
             ViewPortHolder::Pair{61.0f, 23.0f}, ViewPortHolder::Pair{183.0f, 69.0f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = small_canvas_state();
        film_grain_random().seed(31);
        const Image fast = render(state, c.picture, nullptr, c.viewport);
        const Image reference = render(state, c.picture, nullptr, c.viewport, true);
        float largest = 0.0f;
        int finite = 0;
        for (int y = 0; y < wide.height; ++y) {
            for (int x = 0; x < wide.width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const float want = reference.at(x, y, k);
                    if (!std::isfinite(want)) {
                        continue;
                    }
                    ++finite;
                    ASSERT_TRUE(std::isfinite(fast.at(x, y, k))) << x << ", " << y << ", " << k;
                    largest = std::max(largest, std::fabs(fast.at(x, y, k) - want));
                }
            }
        }
        EXPECT_GT(finite, 3 * 61 * 23 - 12);
        EXPECT_LT(largest, 2e-6f);
    }
}

// A reduced view keeps what its boxes read of the field besides the picture: a render of another
// picture weighs only that picture, and gives the pixels of a render with nothing kept.
TEST(FilmGrainKernel, AReducedViewKeepsItsBoxWeightsForAnotherPicture) {
    grain::GrainFieldCache& cache = grain::field_cache();
    const State state = small_canvas_state();
    const auto view = [](float x0) {
        return std::make_shared<ViewPortHolder>(
            ViewPortHolder::Pair{x0, 0.0f}, ViewPortHolder::Pair{0.5f, 1.0f},
            ViewPortHolder::Pair{29.0f, 22.0f}, ViewPortHolder::Pair{174.0f, 66.0f});
    };
    const Image ramp = ramp_image(29, 22);
    Image other = ramp;
    for (float& v : other.rgba) {
        v = 1.0f - 0.5f * v;
    }
    film_grain_random().seed(33);
    const std::size_t stored = cache.stored_bytes();
    const std::uint64_t fields = cache.generations();
    render(state, ramp, nullptr, view(0.0f));
    // The weights alone: the view's boxes read no field.
    EXPECT_EQ(cache.generations(), fields);
    const std::size_t weights_bytes = cache.stored_bytes() - stored;
    const std::uint64_t weights = cache.weight_generations();
    const Image kept = render(state, other, nullptr, view(0.0f));
    EXPECT_EQ(cache.generations(), fields);
    EXPECT_EQ(cache.weight_generations(), weights);
    EXPECT_EQ(cache.stored_bytes(), stored + weights_bytes);
    EXPECT_EQ(max_difference(kept, render_without_kept_fields(state, other, view(0.0f))), 0.0f);
    EXPECT_LT(max_difference(kept, render(state, other, nullptr, view(0.0f), true)), 2e-6f);

    // Another part of the frame reads other texels: weights of its own (the per-sample form
    // above made a field).
    const std::uint64_t fields_before = cache.generations();
    const std::uint64_t weights_before = cache.weight_generations();
    render(state, other, nullptr, view(0.5f));
    EXPECT_EQ(cache.generations(), fields_before);
    EXPECT_EQ(cache.weight_generations(), weights_before + 1);
    // A bound below the weights keeps none, and the view still grains.
    const std::size_t bound = cache.max_bytes();
    cache.set_max_bytes(0);
    cache.set_max_bytes(weights_bytes - 1);
    EXPECT_EQ(max_difference(render(state, other, nullptr, view(0.0f)), kept), 0.0f);
    EXPECT_EQ(cache.stored_bytes(), 0u);
    cache.set_max_bytes(bound);
}

// Pearson's correlation of channel k of a with channel l of b read (dx, dy) further on, over the
// texels both have.
double correlation(const Image& a, int k, const Image& b, int l, int dx, int dy) {
    double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
    int n = 0;
    for (int y = 0; y + dy < a.height; ++y) {
        for (int x = 0; x + dx < a.width; ++x) {
            const double u = a.at(x, y, k);
            const double v = b.at(x + dx, y + dy, l);
            sa += u;
            sb += v;
            saa += u * u;
            sbb += v * v;
            sab += u * v;
            ++n;
        }
    }
    const double cov = sab / n - (sa / n) * (sb / n);
    return cov / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
}

// The noise's statistics, whatever hashes its lattice: the mean and deviation of the hash the look
// was tuned with (0.494 to 0.505 and 0.69 to 0.72 here), and texels a few cells apart, the
// channels and two seeds unrelated (their correlations were at most 0.04, 0.08 and 0.05 with
// it), so that no lattice, stripe or repeat shows.
TEST(FilmGrainKernel, TheGeneratorKeepsTheStatisticsOfItsNoise) {
    constexpr int kSize = 256;
    const Image flat(kSize, kSize, {0.0f, 0.0f, 0.0f, 1.0f});
    // Colour 1: each channel its own noise.
    const struct {
        const char* name;
        FilmGrainGenerator::Options options;
    } cases[] = {
        {"clustered", {1, 1.6f, 1.0f, 1, 1.0f, 1.0f, false}},
        {"unclustered", {0, 0.7f, 0.6f, 1, 1.0f, 0.3f, false}},
    };
    // From a row, a column and a diagonal of cells away to half the picture.
    const std::pair<int, int> lags[] = {{4, 0},  {0, 4},  {3, 3},  {9, 0},   {0, 9},  {37, 0},
                                        {0, 37}, {64, 0}, {0, 64}, {128, 0}, {0, 128}};
    const auto generate = [&](const FilmGrainGenerator::Options& options, std::uint32_t seed) {
        const auto destination = upload(Image(kSize, kSize));
        film_grain_random().seed(seed);
        FilmGrainGenerator(queue(), options, upload(flat), destination, true, "").process();
        return download(destination);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image grain = generate(c.options, 5);
        const Image other = generate(c.options, 6);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            double sum = 0.0;
            double squares = 0.0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    sum += grain.at(x, y, k);
                    squares += grain.at(x, y, k) * grain.at(x, y, k);
                }
            }
            const double mean = sum / (kSize * kSize);
            EXPECT_NEAR(mean, 0.5, 0.02);
            EXPECT_NEAR(std::sqrt(squares / (kSize * kSize) - mean * mean), 0.705, 0.05);
            for (const auto& [dx, dy] : lags) {
                SCOPED_TRACE(testing::Message() << "lag " << dx << ", " << dy);
                EXPECT_LT(std::abs(correlation(grain, k, grain, k, dx, dy)), 0.06);
            }
            EXPECT_LT(std::abs(correlation(grain, k, grain, (k + 1) % 3, 0, 0)), 0.15);
            EXPECT_LT(std::abs(correlation(grain, k, other, k, 0, 0)), 0.1);
        }
    }
}

// The generator's texels for one seed, against values it produced texel by texel before it
// computed a run of texels per work-item: a width that is no multiple of the run, and sums over
// every texel so that one wrong texel shows.
TEST(FilmGrainKernel, GeneratorKeepsItsPatternForASeed) {
    constexpr int kWidth = 61;
    constexpr int kHeight = 23;
    Image ramp(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float v = static_cast<float>(x + 2 * y) / (kWidth + 2.0f * kHeight);
            ramp.at(x, y, 0) = v;
            ramp.at(x, y, 1) = 1.0f - v;
            ramp.at(x, y, 2) = 0.5f;
            ramp.at(x, y, 3) = 1.0f;
        }
    }
    struct Case {
        const char* name;
        FilmGrainGenerator::Options options;
        double sums[3];
        // rgb at (0, 0), (7, 4), (8, 4), (13, 11), (60, 22).
        float texels[5][3];
    };
    const int positions[5][2] = {{0, 0}, {7, 4}, {8, 4}, {13, 11}, {60, 22}};
    const Case cases[] = {
        {"defaults",
         {1, 1.6f, 1.0f, 1, 0.5f, 1.0f, false},
         {723.402440, 707.119582, 720.129014},
         {{-0.40521431f, -0.301623642f, 0.687493086f},
          {0.887283504f, 0.264809191f, 0.802720904f},
          {0.785456419f, 0.414325476f, 0.585968494f},
          {0.326196373f, 0.0719736218f, 0.801003218f},
          {1.6556803f, 0.520171762f, 0.235782385f}}},
        {"large clusters, scaled",
         {1, 6.0f, 1.3f, 1, 0.8f, 2.5f, false},
         {676.576552, 679.668475, 642.514408},
         {{0.494065583f, 0.551692605f, 0.564026892f},
          {0.516520679f, 1.04503131f, 0.276283979f},
          {0.414006948f, 0.824862778f, 0.330976665f},
          {-0.103461325f, 0.404556274f, 1.71600056f},
          {0.264036775f, 0.406610787f, 0.159419626f}}},
        {"unclustered, monochrome",
         {0, 0.7f, 0.6f, 0, 0.5f, 0.3f, false},
         {727.634084, 727.634084, 727.634084},
         {{0.281874359f, 0.281874359f, 0.281874359f},
          {0.707661152f, 0.707661152f, 0.707661152f},
          {0.593666017f, 0.593666017f, 0.593666017f},
          {-0.0818953514f, -0.0818953514f, -0.0818953514f},
          {0.2867378f, 0.2867378f, 0.2867378f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto destination = upload(Image(kWidth, kHeight));
        film_grain_random().seed(5);
        FilmGrainGenerator(queue(), c.options, upload(ramp), destination, true, "").process();
        const Image grain = download(destination);
        double sums[3] = {0.0, 0.0, 0.0};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int k = 0; k < 3; ++k) {
                    sums[k] += grain.at(x, y, k);
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sums[k], c.sums[k], 1e-3);
        }
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(grain.at(positions[i][0], positions[i][1], k), c.texels[i][k], 1e-4f);
            }
        }
    }
}

TEST(FilmGrainKernel, WithoutSourceOrDestinationNothingRuns) {
    const auto destination = upload(Image(4, 4, {0.25f, 0.25f, 0.25f, 1.0f}));
    FilmGrainKernel kernel(queue(), small_canvas_state().grain_options, nullptr, destination, true,
                           "");
    kernel.process();
    EXPECT_EQ(download(destination).at(1, 1, 0), 0.25f);
    FilmGrainKernel no_destination(queue(), small_canvas_state().grain_options, destination,
                                   nullptr, true, "");
    EXPECT_NO_THROW(no_destination.process());
}

} // namespace
} // namespace morvanta::test
