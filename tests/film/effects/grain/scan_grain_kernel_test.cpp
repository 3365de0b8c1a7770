// The scan grain on the real device: its noise scale keeps the size relative to the frame, the
// softening radius, one pattern per seed, opaque and clipped output, a part of the frame showing
// the frame's grain, a pattern that follows the tone continuously and ignores a colour's last bits.
#include "film/effects/grain/grain_random.h"
#include "film/effects/grain/scan_grain_kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace morvanta::test {
namespace {

Image render(const State& state, const Image& image,
             const std::shared_ptr<ViewPortHolder>& viewport = nullptr) {
    const auto destination = upload(Image(image.width, image.height));
    ScanGrainKernel kernel(queue(), state.grain_options, upload(image), destination, true, "");
    kernel.set_viewport(viewport);
    kernel.process();
    return download(destination);
}

// The part from (x0, y0) of a frame whose colours change from pixel to pixel, so that the grain's
// phase does too.
Image frame_part(int x0, int y0, int width, int height) {
    Image part(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto u = static_cast<float>(x0 + x);
            const auto v = static_cast<float>(y0 + y);
            part.at(x, y, 0) = 0.5f + 0.45f * std::sin(0.37f * u + 0.11f * v);
            part.at(x, y, 1) = 0.5f + 0.45f * std::sin(0.23f * v - 0.05f * u);
            part.at(x, y, 2) = std::fmod(0.013f * (u + 2.0f * v), 1.0f);
            part.at(x, y, 3) = 1.0f;
        }
    }
    return part;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double mean_a = 0.0;
    double mean_b = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= static_cast<double>(a.size());
    mean_b /= static_cast<double>(b.size());
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return ab / std::sqrt(aa * bb);
}

TEST(ScanGrainKernel, NoiseScaleFollowsTheFrameSize) {
    ScanGrainKernel kernel(queue(), states::Grain{}, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1080), 2.4f);
    EXPECT_FLOAT_EQ(kernel.noise_scale(3840, 2160), 2.0f * kernel.noise_scale(1920, 1080));
    EXPECT_FLOAT_EQ(kernel.noise_scale(1920, 1920), 2.4f * 1920.0f / 1080.0f);
    // 2.597 at the defaults with the canvas ratio 1: 1 * 4.075 * 1.87 * 0.3408.
    EXPECT_NEAR(kernel.softening_radius(5200, 3100), 2.597f, 1e-3f);

    // A hostile "Size" keeps the scale finite and positive.
    State hostile;
    hostile.grain_options.scale.value = std::numeric_limits<float>::quiet_NaN();
    ScanGrainKernel bounded(queue(), hostile.grain_options, nullptr, nullptr, true, "");
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
    hostile.grain_options.scale.value = -1e30f;
    bounded.set_state(hostile.grain_options);
    EXPECT_FLOAT_EQ(bounded.noise_scale(1920, 1080), 2.4f);
}

// One pattern until the source is seeded, so that the tiles of one Apply and the view agree.
TEST(ScanGrainKernel, RendersOneOpaqueClippedPatternPerSeed) {
    State state;
    state.grain_options.amount.value = 100.0f;
    Image image = Image::ramp(48, 32);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y, 3) = 0.3f;
        }
    }
    scan_grain_random().seed(3);
    const Image first = render(state, image);
    EXPECT_EQ(max_difference(render(state, image), first), 0.0f);
    scan_grain_random().seed(4);
    EXPECT_GT(max_difference(render(state, image), first), 1e-3f);
    for (int y = 0; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            ASSERT_EQ(first.at(x, y, 3), 1.0f);
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(first.at(x, y, c), 0.0f);
                ASSERT_LE(first.at(x, y, c), 1.0f);
            }
        }
    }
    scan_grain_random().seed(3);
    EXPECT_EQ(max_difference(render(state, image), first), 0.0f);
}

// A view at 100 % or a tile draws the noise the whole frame has on the same pixels, softened at
// the frame's scale: only the softening's reach along the part's own edges may differ.
TEST(ScanGrainKernel, APartOfTheFrameShowsTheFramesGrain) {
    constexpr int kWidth = 150;
    constexpr int kHeight = 90;
    State state;
    state.grain_options.amount.value = 100.0f;
    // A small canvas softens this small frame by more than a texel.
    state.grain_options.canvas_size = {256.0f, 256.0f};
    const int halo = ScanGrainKernel::halo(state.grain_options, kWidth, kHeight);
    ASSERT_GE(halo, 1);
    scan_grain_random().seed(23);
    const Image whole = render(state, frame_part(0, 0, kWidth, kHeight));
    struct Part {
        const char* name;
        int x0, y0, width, height;
    };
    const Part parts[] = {
        {"centre", 37, 22, 75, 45},
        {"top left, odd size", 0, 0, 61, 29},
        {"bottom right", 101, 47, 49, 43},
        {"a narrow strip, whole height", 8, 0, 21, 90},
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        const auto viewport = std::make_shared<ViewPortHolder>(
            ViewPortHolder::Pair{p.x0 / float(kWidth), p.y0 / float(kHeight)},
            ViewPortHolder::Pair{p.width / float(kWidth), p.height / float(kHeight)},
            ViewPortHolder::Pair{float(p.width), float(p.height)},
            ViewPortHolder::Pair{float(kWidth), float(kHeight)});
        const Image shown = render(state, frame_part(p.x0, p.y0, p.width, p.height), viewport);
        // The softening reads past a part's edge only where the frame goes on.
        const int left = p.x0 > 0 ? halo : 0;
        const int top = p.y0 > 0 ? halo : 0;
        const int right = p.x0 + p.width < kWidth ? halo : 0;
        const int bottom = p.y0 + p.height < kHeight ? halo : 0;
        float worst = 0.0f;
        int compared = 0;
        for (int y = top; y < p.height - bottom; ++y) {
            for (int x = left; x < p.width - right; ++x) {
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(
                        worst, std::fabs(shown.at(x, y, c) - whole.at(p.x0 + x, p.y0 + y, c)));
                }
                ++compared;
            }
        }
        EXPECT_LT(worst, 1e-5f);
        EXPECT_GT(compared, 0);
    }
}

TEST(ScanGrainKernel, FlatGreyGetsNoise) {
    const Image grey(64, 64, {0.5f, 0.5f, 0.5f, 1.0f});
    const Image result = render(State(), grey);
    EXPECT_GT(variance(result, 1), 1e-7);
}

// The grained texels for one seed, against values the kernel produced texel by texel before it
// computed a run of texels per work-item: a width that is no multiple of the run, sums over every
// texel so that one wrong texel shows, and texels on both sides of a run's edge and at the end of
// a short last run.
// The chain before the grain rounds its last bits differently on each device; the noise must not
// follow them, or single pixels change their grain outright.
TEST(ScanGrainKernel, TheLastBitsOfAColourDoNotChangeItsGrain) {
    State state;
    state.grain_options.amount.value = 100.0f;
    const Image picture = Image::ramp(48, 32);
    Image nudged = picture;
    for (std::size_t i = 0; i < nudged.rgba.size(); ++i) {
        if (i % 4 != 3) {
            const float v = nudged.rgba[i];
            nudged.rgba[i] = i % 3 == 0 ? std::nextafter(v, 2.0f) : std::nextafter(v, -1.0f);
        }
    }
    scan_grain_random().seed(17);
    const Image first = render(state, picture);
    scan_grain_random().seed(17);
    EXPECT_LT(max_difference(render(state, nudged), first), 1e-5f);
}

// A view's crop rounds its glows a few thousandths away from the frame's: the grain must change
// as little, with no tone at which it jumps, while tones far apart still get unrelated grain.
TEST(ScanGrainKernel, ItsGrainFollowsTheToneContinuously) {
    State state;
    state.grain_options.amount.value = 100.0f;
    const auto grain = [&](const Image& picture) {
        scan_grain_random().seed(29);
        const Image result = render(state, picture);
        std::vector<double> values;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    values.push_back(result.at(x, y, c) - picture.at(x, y, c));
                }
            }
        }
        return values;
    };
    const auto shifted = [](Image picture, float by) {
        for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
            if (i % 4 != 3) {
                picture.rgba[i] += by;
            }
        }
        return picture;
    };
    const struct {
        const char* name;
        Image picture;
        float shift;
    } nearby[] = {
        // 0.5006 rounds to another 1/1024 than 0.5.
        {"flat grey", Image(64, 48, {0.5f, 0.5f, 0.5f, 1.0f}), 0.0006f},
        {"flat grey, a glow's worth", Image(64, 48, {0.5f, 0.5f, 0.5f, 1.0f}), 0.01f},
        {"colours changing from pixel to pixel", frame_part(11, 7, 64, 48), 0.003f},
    };
    for (const auto& c : nearby) {
        SCOPED_TRACE(c.name);
        const std::vector<double> before = grain(c.picture);
        const std::vector<double> after = grain(shifted(c.picture, c.shift));
        double worst = 0.0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            worst = std::max(worst, std::fabs(after[i] - before[i]));
        }
        // The overlay alone moves the grain by about the shift; the grain spreads about 0.1.
        EXPECT_LT(worst, 3.0 * c.shift);
    }

    const std::vector<double> dark = grain(Image(64, 48, {0.1f, 0.1f, 0.1f, 1.0f}));
    const std::vector<double> light = grain(Image(64, 48, {0.9f, 0.9f, 0.9f, 1.0f}));
    EXPECT_LT(std::fabs(correlation(dark, light)), 0.3);
}

TEST(ScanGrainKernel, KeepsItsPatternForASeed) {
    constexpr int kWidth = 61;
    constexpr int kHeight = 23;
    Image picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float v = static_cast<float>(x + 2 * y) / (kWidth + 2.0f * kHeight);
            picture.at(x, y, 0) = v;
            picture.at(x, y, 1) = 1.0f - v;
            picture.at(x, y, 2) = 0.25f + 0.5f * static_cast<float>(y) / kHeight;
            picture.at(x, y, 3) = 1.0f;
        }
    }
    struct Case {
        const char* name;
        void (*edit)(states::Grain&);
        double sums[3];
        // rgb at (0, 0), (7, 4), (8, 4), (15, 9), (16, 9), (60, 22).
        float texels[6][3];
    };
    const int positions[6][2] = {{0, 0}, {7, 4}, {8, 4}, {15, 9}, {16, 9}, {60, 22}};
    const Case cases[] = {
        {"defaults",
         [](states::Grain&) {},
         {681.434373, 720.618744, 685.203916},
         {{0.0174344536f, 0.982053518f, 0.232275113f},
          {0.131484538f, 0.841650784f, 0.32543537f},
          {0.145288438f, 0.840781689f, 0.336960703f},
          {0.30701226f, 0.710269392f, 0.46807462f},
          {0.295041233f, 0.650790334f, 0.413793445f},
          {0.971973658f, 0.0294874869f, 0.744520545f}}},
        {"strong, monochrome, large clusters",
         [](states::Grain& g) {
             g.amount.value = 100.0f;
             g.is_colored = false;
             g.scale.value = 12.0f;
             g.cluster_size = 5.0f;
             g.shadows.value = 80.0f;
             g.highlights.value = 90.0f;
         },
         {677.430143, 716.385210, 683.884145},
         {{0.0f, 0.895315289f, 0.18779248f},
          {0.112343639f, 0.829010248f, 0.262471974f},
          {0.117276311f, 0.883361459f, 0.378673613f},
          {0.407267511f, 0.757808685f, 0.495272785f},
          {0.407479823f, 0.593165517f, 0.349908978f},
          {0.976589501f, 0.0350309014f, 0.723968506f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        c.edit(state.grain_options);
        scan_grain_random().seed(11);
        const Image result = render(state, picture);
        double sums[3] = {0.0, 0.0, 0.0};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int k = 0; k < 3; ++k) {
                    sums[k] += result.at(x, y, k);
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sums[k], c.sums[k], 1e-3);
        }
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(result.at(positions[i][0], positions[i][1], k), c.texels[i][k], 1e-5f);
            }
        }
    }
}

} // namespace
} // namespace morvanta::test
