// The film damage kernel on the real device: the copies when nothing is drawn, the global values
// applied to each kind (count, opacity), kinds in order, the source handed on past a kind that
// draws nothing, a hostile amount held to its bound,
// the kinds of a document drawn as their definitions say whatever order or subset it lists,
// and the gate's mask limiting the patches.
#include "core/states/json.h"
#include "core/states/state.h"
#include "film/effects/damage/film_damage_kernel.h"
#include "film/resources/film_resources.h"
#include "film/resources/patch_bundle.h"
#include "film/resources/patch_repo.h"
#include "gpu/kernels/patch_random.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/filter_images.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::test {
namespace {

using Texture = std::shared_ptr<TextureHolder>;
using Log = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A damage record with the repository's kinds, only those named enabled, no jitter.
State damage_state(std::initializer_list<const char*> enabled, float total = 0) {
    // The pictures' order too, or a seeded draw picks other pictures in each process: on a
    // small frame, some draw nothing visible. Replaced once, before the first render reads it.
    [[maybe_unused]] static const bool seeded = (patch_repo() = make_patch_repo(11), true);
    load_film_resources();
    State state;
    states::FilmDamage& damage = state.film_damage;
    damage.enabled = true;
    damage.amount_jitter = false;
    damage.total_amount.value = total;
    for (states::PatchState kind : damage.damage_types()) {
        kind.enabled = std::find_if(enabled.begin(), enabled.end(),
                                    [&](const char* id) { return kind.id == id; }) != enabled.end();
        damage.set_damage_type(kind);
    }
    return state;
}

struct Rendered {
    Image image;
    Log log;
};

Rendered run(const State& state, const Image& frame, const Texture& mask = nullptr) {
    const Texture destination = upload(Image(frame.width, frame.height));
    FilmDamageKernel kernel(queue(), state.film_damage, upload(frame), destination, true, "");
    if (mask) {
        kernel.set_overscan_mask(mask);
    }
    kernel.process();
    EXPECT_EQ(kernel.damage_mask, mask);
    return {download(destination), kernel.dispatch_log()};
}

// A render from random sources started at `seed`.
Rendered seeded_run(const State& state, const Image& frame, std::uint64_t seed) {
    impl::patch_random_engine().seed(seed);
    impl::count_random_engine().seed(seed);
    return run(state, frame);
}

TEST(FilmDamageKernel, CopiesTheSourceWhenNothingIsDrawn) {
    const Image frame = Image::noise(24, 16, 2);
    State disabled = damage_state({"dust"});
    disabled.film_damage.enabled = false;
    State unknown = damage_state({});
    states::PatchState stranger = unknown.film_damage.damage_types().front();
    stranger.id = "lint";
    stranger.enabled = true;
    unknown.film_damage.set_damage_type(stranger);
    const struct {
        const char* name;
        State state;
    } cases[] = {
        {"damage disabled", disabled},
        {"every kind disabled", damage_state({})},
        {"an id the repository does not know", unknown},
    };
    for (const auto& c : cases) {
        const Rendered r = run(c.state, frame);
        EXPECT_EQ(r.image.rgba, frame.rgba) << c.name;
        EXPECT_TRUE(r.log.empty()) << c.name;
    }
}

TEST(FilmDamageKernel, TotalAmountScalesEachKindsCount) {
    const Image frame(16, 16, {0.3f, 0.3f, 0.3f, 1});
    const struct {
        float total;
        const char* pass;
    } cases[] = {
        // Dust's amount of 4 times 0.5, 1 and 1.5.
        {-50, "kernel_morvanta_patch_windows x2"},
        {0, "kernel_morvanta_patch_windows x4"},
        {50, "kernel_morvanta_patch_windows x6"},
    };
    for (const auto& c : cases) {
        const Rendered r = run(damage_state({"dust"}, c.total), frame);
        ASSERT_EQ(r.log.size(), 1u) << c.total;
        EXPECT_EQ(r.log[0].first, "dust");
        EXPECT_EQ(r.log[0].second, std::vector<std::string>{c.pass}) << c.total;
    }
}

TEST(FilmDamageKernel, DrawsTheEnabledKindsInTheRecordsOrder) {
    const Rendered r =
        run(damage_state({"scratches", "dust"}), Image(32, 32, {0.3f, 0.3f, 0.3f, 1}));
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0].first, "dust");
    EXPECT_EQ(r.log[1].first, "scratches");
}

// A document carries a kind's switch, names and sliders only: the rest (no turn or warp for
// scratches, their reference size, their scale's mapped end) comes from the definition of the
// kind's id, not from the kind that stood at its place in the list.
TEST(FilmDamageKernel, AStoredKindIsDrawnAsItsDefinitionWhateverItsPlace) {
    State defined = damage_state({"scratches"});
    // Enough scratches at the largest scale to show on a frame a tenth of the reference size.
    states::PatchState scratches = defined.film_damage.damage_types()[2];
    ASSERT_EQ(scratches.id, "scratches");
    scratches.amount.value = 24;
    scratches.scale.value = scratches.scale.max;
    defined.film_damage.set_damage_type(scratches);
    const Image frame(384, 256, {0.3f, 0.3f, 0.3f, 1});
    const auto seeded = [&](const State& state) { return seeded_run(state, frame, 11); };
    const Rendered expected = seeded(defined);
    ASSERT_NE(expected.image.rgba, frame.rgba) << "no scratch drawn";

    const auto document = morvanta::record_to_json(defined.film_damage, "film_damage");
    ASSERT_TRUE(document.has_value());
    const nlohmann::json whole = nlohmann::json::parse(*document);
    const nlohmann::json& kinds = whole["film_damage"]["damage_types"];
    const auto listing = [&](std::initializer_list<const char*> ids) {
        nlohmann::json listed = whole;
        nlohmann::json& list = listed["film_damage"]["damage_types"];
        list = nlohmann::json::array();
        for (const char* id : ids) {
            for (nlohmann::json kind : kinds) {
                if (kind["id"] == id) {
                    kind.erase("cereal_class_version");
                    list.push_back(kind);
                }
            }
        }
        // The kind's class version goes with the first of the list, as a written list has it.
        list[0]["cereal_class_version"] = kinds[0]["cereal_class_version"];
        return listed.dump();
    };
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"scratches alone", listing({"scratches"})},
        {"scratches first", listing({"scratches", "hairs", "dust"})},
        {"scratches between", listing({"hairs", "scratches", "dust"})},
    };
    for (const auto& c : cases) {
        State read = damage_state({});
        ASSERT_FALSE(morvanta::record_from_json(c.document, "film_damage", read.film_damage).code)
            << c.name;
        const Rendered r = seeded(read);
        EXPECT_EQ(r.log, expected.log) << c.name;
        EXPECT_EQ(r.image.rgba, expected.image.rgba) << c.name;
    }
}

// The kind that draws first reads the source: one before it that drew nothing leaves it so.
TEST(FilmDamageKernel, AKindThatDrawsNothingHandsTheSourceOn) {
    const Image frame = Image::noise(384, 256, 12);
    State hairs_alone = damage_state({"hairs"});
    State after_nothing = damage_state({"dust", "hairs"});
    states::PatchState dust = after_nothing.film_damage.damage_types()[0];
    ASSERT_EQ(dust.id, "dust");
    dust.amount.value = 0;
    after_nothing.film_damage.set_damage_type(dust);
    for (State* state : {&hairs_alone, &after_nothing}) {
        states::PatchState hairs = state->film_damage.damage_types()[1];
        hairs.scale.value = hairs.scale.max;
        state->film_damage.set_damage_type(hairs);
    }
    const Rendered expected = seeded_run(hairs_alone, frame, 5);
    ASSERT_NE(expected.image.rgba, frame.rgba) << "no hair drawn";
    const Rendered r = seeded_run(after_nothing, frame, 5);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_TRUE(r.log[0].second.empty());
    EXPECT_EQ(r.image.rgba, expected.image.rgba);
}

TEST(FilmDamageKernel, AHostileAmountIsHeldToTheMostTheSlidersGive) {
    State state = damage_state({"hairs"}, 50);
    states::PatchState hairs = state.film_damage.damage_types()[1];
    hairs.amount.value = 1e9f;
    state.film_damage.set_damage_type(hairs);
    const auto start = std::chrono::steady_clock::now();
    const Rendered r = run(state, Image(8, 8));
    // A runaway, not a speed bound: the first render also builds the device program cold.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].second.size(), 32u); // 192 patches, six a pass
}

TEST(FilmDamageKernel, OpacityZeroOrAClosedMaskLeavesThePicture) {
    // A tenth of the reference frame: patches at a tenth of their bank size, twice that at
    // the largest scale.
    const Image frame(384, 256, {0.4f, 0.4f, 0.4f, 1});
    State faded = damage_state({"dust", "hairs"}, 50);
    faded.film_damage.opacity.value = 0;
    const Rendered transparent = run(faded, frame);
    EXPECT_EQ(transparent.log.size(), 2u);
    EXPECT_EQ(transparent.image.rgba, frame.rgba);

    State scaled = damage_state({"dust", "hairs"}, 50);
    for (states::PatchState kind : scaled.film_damage.damage_types()) {
        kind.scale.value = kind.scale.max;
        scaled.film_damage.set_damage_type(kind);
    }
    EXPECT_NE(run(scaled, frame).image.rgba, frame.rgba);
    const Texture closed = upload(Image(4, 4, {0, 0, 0, 0}));
    const Rendered masked = run(scaled, frame, closed);
    EXPECT_EQ(masked.log.size(), 2u);
    EXPECT_EQ(masked.image.rgba, frame.rgba);
}

} // namespace
} // namespace morvanta::test
