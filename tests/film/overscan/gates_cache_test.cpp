// The gates cache on the real device: variant choice, reuse, the pieces it cuts, the byte
// budget and the failures it recovers from. Targets are small; the gate pictures themselves
// are decoded whole, as the product does.
#include "film/overscan/gates_cache.h"

#include "core/states/hash.h"
#include "film/resources/gate_repo.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/core/states/log_lines.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using morvanta::OverscanBundleDefinition;
using morvanta::OverscanSplit;
using morvanta::PerfSplit;
using morvanta::TextureDesc;
using morvanta::impl::gates_cache;
using morvanta::states::Overscan;

using morvanta::test::queue;

[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

std::shared_ptr<OverscanBundleDefinition> gate(const char* id) {
    return morvanta::get_bundle(*morvanta::gate_repo(), morvanta::fnv1a_64(id));
}

TextureDesc target(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return desc;
}

Overscan record(bool static_gate, const char* shape = "film_gate_neat_normal",
                int perforations = 0) {
    Overscan overscan;
    overscan.static_gate = static_gate;
    overscan.gate_shape_id = shape;
    overscan.perforation_mode = perforations;
    return overscan;
}

// The reduction read straight from the 8-bit texels gives what OpenCV's area reduction of the
// weighed float texels gave, its weighing undone: whole and fractional steps, one axis kept,
// a single texel, and texels with no alpha, which keep no colour.
TEST(GatesCache, AReductionFromTheBytesIsTheAreaReductionOfTheWeighedTexels) {
    struct Case {
        cv::Size from;
        cv::Size to;
    };
    const Case cases[] = {{{64, 48}, {32, 24}}, {{90, 60}, {30, 20}}, {{101, 67}, {37, 29}},
                          {{50, 40}, {50, 13}}, {{33, 21}, {1, 1}},   {{640, 427}, {173, 97}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        cv::Mat bgra(c.from, CV_8UC4);
        cv::randu(bgra, 0, 256);
        // Whole rows and columns without alpha, and scattered texels.
        bgra.row(c.from.height / 2).setTo(cv::Scalar(200, 100, 50, 0));
        bgra.col(0).setTo(cv::Scalar(10, 20, 30, 0));
        cv::Mat weighed(c.from, CV_32FC4);
        for (int y = 0; y < c.from.height; ++y) {
            for (int x = 0; x < c.from.width; ++x) {
                const cv::Vec4b in = bgra.at<cv::Vec4b>(y, x);
                const float scale = static_cast<float>(1.0 / 255.0);
                const float alpha = static_cast<float>(in[3]) * scale;
                weighed.at<cv::Vec4f>(y, x) =
                    cv::Vec4f(static_cast<float>(in[2]) * scale * alpha,
                              static_cast<float>(in[1]) * scale * alpha,
                              static_cast<float>(in[0]) * scale * alpha, alpha);
            }
        }
        cv::Mat expected;
        cv::resize(weighed, expected, c.to, 0, 0, cv::INTER_AREA);
        for (auto& texel : cv::Mat_<cv::Vec4f>(expected)) {
            const float factor = texel[3] > 0.0f ? 1.0f / texel[3] : 0.0f;
            for (int i = 0; i < 3; ++i) {
                texel[i] *= factor;
            }
        }
        const cv::Mat reduced = morvanta::impl::area_reduced_bgra8(bgra, c.to.width, c.to.height);
        ASSERT_EQ(reduced.type(), CV_32FC4);
        ASSERT_EQ(reduced.size(), c.to);
        EXPECT_LT(cv::norm(reduced, expected, cv::NORM_INF), 2e-6);
    }
    // An all-transparent picture reduces to texels with no colour, not to a division by zero.
    const cv::Mat clear(8, 8, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    EXPECT_EQ(cv::norm(morvanta::impl::area_reduced_bgra8(clear, 3, 3), cv::NORM_INF), 0.0);
}

TEST(GatesCache, AStaticGateIsReusedAndTheSameIdDoesNotRebuild) {
    gates_cache cache(7);
    cache.set_bundle(gate("film_gates_academy_super_35mm_137"));
    cache.set_state(record(true));
    const auto first = cache.get_gate(queue(), target(200, 120), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.get_gate(queue(), target(200, 120), false), first);
    // Another object with the same id changes nothing.
    cache.set_bundle(
        std::make_shared<OverscanBundleDefinition>(*gate("film_gates_academy_super_35mm_137")));
    EXPECT_EQ(cache.get_gate(queue(), target(200, 120), false), first);
    // An equal record changes nothing either; another one rebuilds.
    cache.set_state(record(true));
    EXPECT_EQ(cache.get_gate(queue(), target(200, 120), false), first);
    Overscan moved = record(true);
    moved.offset_x.value = 10;
    cache.set_state(moved);
    EXPECT_NE(cache.get_gate(queue(), target(200, 120), false), first);
}

TEST(GatesCache, WithoutStaticGateNoVariantFollowsItself) {
    gates_cache cache(11);
    cache.set_bundle(gate("film_gates_widescreen_35mm_185"));
    cache.set_state(record(false));
    std::shared_ptr<OverscanSplit> previous;
    std::set<OverscanSplit*> seen;
    for (int i = 0; i < 50; ++i) {
        const auto split = cache.get_gate(queue(), target(96, 64), false);
        ASSERT_TRUE(split) << i;
        EXPECT_NE(split, previous) << i;
        seen.insert(split.get());
        previous = split;
    }
    // Ten variants, each prepared once for the size.
    EXPECT_EQ(seen.size(), 10u);
}

TEST(GatesCache, AGateDecodedAheadIsTheGateTheDrawTook) {
    // A rebuild decodes ahead the variant the next gate draw takes, unless a strip draw comes
    // first. Each first gate is held to the same variant prepared again without a head start
    // (a static gate, its first preparation dropped); the last rebuild's decode is left running.
    struct Case {
        const char* name;
        bool strip_first;
    };
    const Case cases[] = {{"gate drawn first", false}, {"strip drawn first", true}};
    for (const Case& c : cases) {
        for (const std::uint64_t seed : {23u, 24u, 25u}) {
            gates_cache cache(seed);
            cache.set_bundle(gate("film_gates_widescreen_35mm_185"));
            cache.set_state(record(true));
            if (c.strip_first) {
                ASSERT_TRUE(
                    cache.get_perforations(queue(), target(16, 64), target(16, 64), true).first)
                    << c.name;
            }
            const auto ahead = cache.get_gate(queue(), target(96, 64), false);
            cache.set_byte_budget(0);
            const auto again = cache.get_gate(queue(), target(96, 64), false);
            ASSERT_TRUE(ahead && again) << c.name << " " << seed;
            ASSERT_NE(ahead, again) << c.name << " " << seed;
            EXPECT_EQ(morvanta::test::contents(ahead->left), morvanta::test::contents(again->left))
                << c.name << " " << seed;
            EXPECT_EQ(morvanta::test::contents(ahead->top), morvanta::test::contents(again->top))
                << c.name << " " << seed;
            cache.set_state(record(false));
        }
    }
}

TEST(GatesCache, TheOffShapeHasOneVariant) {
    gates_cache cache(3);
    cache.set_bundle(gate("film_gates_widescreen_35mm_185"));
    cache.set_state(record(false, "film_gate_empty"));
    const auto first = cache.get_gate(queue(), target(96, 64), false);
    ASSERT_TRUE(first);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.get_gate(queue(), target(96, 64), false), first);
    }
}

TEST(GatesCache, AWideTargetIsCutIntoQuartersAndHalves) {
    gates_cache cache(5);
    cache.set_bundle(gate("film_gates_widescreen_35mm_185"));
    cache.set_state(record(true));
    // The picture's own height: used without resampling.
    const auto split = cache.get_gate(queue(), target(4096, 1654), false);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->desc.width, 4096u);
    EXPECT_EQ(split->desc.height, 1654u);
    EXPECT_EQ(split->left->get_width(), 1024u);
    EXPECT_EQ(split->right->get_width(), 1024u);
    EXPECT_EQ(split->top->get_width(), 2048u);
    EXPECT_EQ(split->bottom->get_width(), 2048u);
    EXPECT_EQ(split->left->get_height(), 1654u);
    EXPECT_EQ(split->top->get_height(), 1654u - 1240u);
    EXPECT_EQ(split->bottom->get_height(), 1654u - 1240u);
    // A smaller target: the gate is resampled to the target's width at scale 1.
    const auto small = cache.get_gate(queue(), target(200, 200), false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->desc.width, 200u);
    EXPECT_EQ(small->desc.height, static_cast<std::size_t>(200.0f / 4096.0f * 1654.0f));
}

// The alpha of the middle row of a texture.
std::vector<float> middle_alpha(const std::shared_ptr<morvanta::TextureHolder>& texture) {
    const std::vector<float> values = morvanta::test::contents(texture);
    const std::size_t width = texture->get_width(), row = texture->get_height() / 2;
    std::vector<float> alpha(width);
    for (std::size_t x = 0; x < width; ++x) {
        alpha[x] = values[4 * (row * width + x) + 3];
    }
    return alpha;
}

TEST(GatesCache, FlipMirrorsTheGateAndDefocusSoftensIt) {
    struct Case {
        bool flip;
        float defocus;
        float window_left; // first clear column of the left piece, at 512 / 4096 of the picture
        int softest;       // least number of partial texels between black and clear
    };
    const Case cases[] = {
        {false, 0, 773 / 8.0f, 0},
        {true, 0, (4096 - 3636) / 8.0f, 0},
        {false, 100, 773 / 8.0f, 5},
    };
    std::vector<int> partial;
    for (const auto& c : cases) {
        gates_cache cache(37);
        Overscan overscan = record(true);
        overscan.flip = c.flip;
        overscan.gate_defocus.value = c.defocus;
        cache.set_bundle(gate("film_gates_super_8mm_133"));
        cache.set_state(overscan);
        const auto split = cache.get_gate(queue(), target(512, 300), false);
        ASSERT_TRUE(split);
        const std::vector<float> alpha = middle_alpha(split->left);
        EXPECT_NEAR(alpha[0], 1.0f, 1e-3f);
        int first_clear = -1, soft = 0;
        for (std::size_t x = 0; x < alpha.size(); ++x) {
            if (alpha[x] < 0.5f && first_clear < 0) {
                first_clear = static_cast<int>(x);
            }
            soft += alpha[x] > 0.02f && alpha[x] < 0.98f;
        }
        EXPECT_NEAR(first_clear, c.window_left, 2.5f) << c.flip << " " << c.defocus;
        EXPECT_GE(soft, c.softest) << c.defocus;
        partial.push_back(soft);
    }
    EXPECT_GT(partial[2], partial[0]);
}

// The texels of a texture mirrored left to right, row by row.
std::vector<float> mirrored(const std::shared_ptr<morvanta::TextureHolder>& texture) {
    const std::vector<float> values = morvanta::test::contents(texture);
    const std::size_t width = texture->get_width();
    std::vector<float> out(values.size());
    for (std::size_t y = 0; y < texture->get_height(); ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                out[4 * (y * width + x) + c] = values[4 * (y * width + (width - 1 - x)) + c];
            }
        }
    }
    return out;
}

TEST(GatesCache, AFlippedGateIsTheGateMirroredPieceByPiece) {
    // A width whose three quarters are whole and one whose are not: the pieces must be cut at
    // the same columns on both sides, or a mirror would not match.
    struct Case {
        std::size_t width, height;
    };
    const Case cases[] = {{512, 300}, {517, 301}};
    for (const Case& c : cases) {
        std::shared_ptr<OverscanSplit> splits[2];
        for (const bool flip : {false, true}) {
            gates_cache cache(41);
            Overscan overscan = record(true);
            overscan.flip = flip;
            cache.set_bundle(gate("film_gates_super_8mm_133"));
            cache.set_state(overscan);
            splits[flip] = cache.get_gate(queue(), target(c.width, c.height), false);
            ASSERT_TRUE(splits[flip]) << c.width;
        }
        const OverscanSplit& plain = *splits[0];
        const OverscanSplit& flipped = *splits[1];
        EXPECT_EQ(morvanta::test::contents(flipped.left), mirrored(plain.right)) << c.width;
        EXPECT_EQ(morvanta::test::contents(flipped.right), mirrored(plain.left)) << c.width;
        EXPECT_EQ(morvanta::test::contents(flipped.top), mirrored(plain.top)) << c.width;
        EXPECT_EQ(morvanta::test::contents(flipped.bottom), mirrored(plain.bottom)) << c.width;
    }
}

TEST(GatesCache, PerforationStripsChangeOnEveryDrawAndFollowTheTargetHeight) {
    gates_cache cache(13);
    cache.set_bundle(gate("film_gates_academy_super_35mm_137"));
    cache.set_state(record(false));
    ASSERT_TRUE(cache.get_gate(queue(), target(120, 80), false));
    std::shared_ptr<PerfSplit> previous;
    for (int i = 0; i < 6; ++i) {
        const auto [left, right] =
            cache.get_perforations(queue(), target(30, 66), target(30, 44), true);
        ASSERT_TRUE(left && right) << i;
        // Drawn left, then right: each differs from the strip drawn before it.
        EXPECT_NE(left, previous) << i;
        EXPECT_NE(right, left) << i;
        EXPECT_EQ(left->texture->get_height(), 66u);
        EXPECT_EQ(left->texture->get_width(), static_cast<std::size_t>(66.0f / 2254.0f * 791.0f));
        EXPECT_EQ(right->texture->get_height(), 44u);
        EXPECT_EQ(right->texture->get_width(), static_cast<std::size_t>(44.0f / 2254.0f * 791.0f));
        previous = right;
    }
}

// The strips of a layer are drawn afresh for every layer unless the gate is static: then every
// layer until the next rebuild (the view's as the written frame's) has its first one's strips.
TEST(GatesCache, AStaticGateKeepsTheStripsOfItsFirstLayer) {
    for (const bool static_gate : {true, false}) {
        SCOPED_TRACE(static_gate);
        gates_cache cache(13);
        cache.set_bundle(gate("film_gates_academy_super_35mm_137"));
        cache.set_state(record(static_gate));
        ASSERT_TRUE(cache.get_gate(queue(), target(120, 80), false));
        const auto first = cache.get_perforations(queue(), target(30, 66), target(30, 66), true);
        ASSERT_TRUE(first.first && first.second);
        EXPECT_NE(first.first, first.second);
        int same = 0;
        for (int i = 0; i < 6; ++i) {
            same += cache.get_perforations(queue(), target(30, 66), target(30, 66), true) == first;
        }
        if (static_gate) {
            EXPECT_EQ(same, 6);
        } else {
            EXPECT_LT(same, 6);
        }
    }
}

TEST(GatesCache, PerforationsThatStartOffStillGiveAGateAndStrips) {
    gates_cache cache(17);
    cache.set_bundle(gate("film_gates_super_8mm_133"));
    cache.set_state(record(true, "film_gate_neat_rounded", 2));
    EXPECT_TRUE(cache.get_gate(queue(), target(120, 80), false));
    const auto strips = cache.get_perforations(queue(), target(30, 66), target(30, 66), true);
    EXPECT_TRUE(strips.first && strips.second);
}

TEST(GatesCache, ShapeIdsMatchWithoutCaseAndUnknownOnesGiveNothing) {
    morvanta::testing::LogLines log;
    gates_cache cache(19);
    cache.set_bundle(gate("film_gates_super_16mm_166"));
    cache.set_state(record(true, "film_gate_neat_sharp"));
    EXPECT_TRUE(cache.get_gate(queue(), target(120, 80), false));
    EXPECT_TRUE(log.trace_lines().empty());

    gates_cache fresh(23);
    fresh.set_bundle(gate("film_gates_super_16mm_166"));
    fresh.set_state(record(true, "film_gate_torn"));
    // No gate, however often asked (the strips alone draw nothing).
    EXPECT_FALSE(fresh.get_gate(queue(), target(120, 80), false));
    EXPECT_FALSE(fresh.get_gate(queue(), target(120, 80), false));
    const std::vector<std::string> traces = log.trace_lines();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.front(),
              "GateCache exception: Morvanta error: Gate film_gate_torn not found: ");
}

TEST(GatesCache, NothingBeforeABundle) {
    gates_cache cache(29);
    cache.set_state(record(false));
    EXPECT_FALSE(cache.get_gate(queue(), target(120, 80), false));
    const auto strips = cache.get_perforations(queue(), target(30, 66), target(30, 66), true);
    EXPECT_FALSE(strips.first || strips.second);
}

TEST(GatesCache, PreparedTexturesStayWithinTheByteBudget) {
    gates_cache cache(31);
    cache.set_bundle(gate("film_gates_widescreen_35mm_185"));
    cache.set_state(record(false));
    // Room for about three prepared gates of this size (16 bytes a texel, three quarters of the
    // texels kept in the pieces).
    const std::size_t one = 64 * 25 * 16 * 3 / 4;
    cache.set_byte_budget(3 * one + one / 2);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(cache.get_gate(queue(), target(64, 48), false)) << i;
        ASSERT_TRUE(cache.get_perforations(queue(), target(16, 25), target(16, 25), true).first)
            << i;
        ASSERT_LE(cache.bytes(), 3 * one + one / 2) << i;
    }
    EXPECT_GT(cache.bytes(), 0u);
}

TEST(GatesCache, FittedSizesStayWithinTheDeviceMaximum) {
    struct Case {
        std::size_t width, height, max_width, max_height, out_width, out_height;
    };
    const Case cases[] = {
        {4000, 2000, 16384, 16384, 4000, 2000},
        {40000, 20000, 16384, 16384, 16384, 8192},
        {10000, 30000, 16384, 16384, 5461, 16384},
        {0, 500, 100, 100, 0, 500},
    };
    for (const auto& c : cases) {
        const TextureDesc out =
            morvanta::impl::clamp_to_max_size(target(c.width, c.height), c.max_width, c.max_height);
        EXPECT_EQ(out.width, c.out_width) << c.width;
        EXPECT_EQ(out.height, c.out_height) << c.width;
    }
}

} // namespace
