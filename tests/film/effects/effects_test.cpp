#include "film/effects/effects.h"

#include "core/states/state_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace {

using morvanta::State;
using morvanta::effects::chain;
using morvanta::effects::chain_halo;
using morvanta::effects::SideInput;

// The chain identifies stages by name and orders them by position: a row copied for a new effect
// without changing either would shadow or reorder another stage.
TEST(EffectTable, NamesAndPositionsAreUniqueAndSorted) {
    std::set<std::string> names;
    std::set<int> positions;
    for (const auto& row : chain()) {
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name;
        EXPECT_TRUE(positions.insert(row.position).second) << row.name;
        EXPECT_TRUE(row.built && row.make && row.initially_on && row.update) << row.name;
    }
    EXPECT_TRUE(std::ranges::is_sorted(chain(), {}, &morvanta::effects::Effect::position));
}

// A stage that reads a side input nobody publishes, or cannot take it, would run without it.
TEST(EffectTable, EverySideInputReadIsPublishedAndTaken) {
    for (const auto& row : chain()) {
        if (row.reads == SideInput::None) {
            continue;
        }
        EXPECT_TRUE(row.take) << row.name;
        EXPECT_TRUE(std::ranges::any_of(chain(), [&](const auto& other) {
            return other.publishes == row.reads && other.publish;
        })) << row.name;
    }
}

// A kept output is reused while the records a row depends on are unchanged: a row that left out
// the record it reads would show an old picture after a change of it.
TEST(EffectTable, EveryRowDependsOnTheRecordItReads) {
    for (const auto& row : chain()) {
        EXPECT_FALSE(row.record.empty()) << row.name;
        EXPECT_EQ(row.record.records & ~row.depends.records, 0U) << row.name;
        EXPECT_EQ(row.made_from.records & ~row.depends.records, 0U) << row.name;
        EXPECT_EQ(row.made_from.outside & ~row.depends.outside, 0U) << row.name;
    }
}

// A row names records by the enum; a name the State's records do not carry would be a record no
// kept output could follow, and a State record with no name could not be depended on at all.
TEST(EffectTable, TheRecordNamesAreTheStatesRecords) {
    std::set<std::string> stored;
    morvanta::states::for_each_state_record(
        State{}, [&](const char* name, const auto&) { stored.emplace(name); });
    std::set<std::string> named;
    for (std::size_t i = 0; i < morvanta::effects::kRecordCount; ++i) {
        named.emplace(morvanta::effects::record_name(static_cast<morvanta::effects::Record>(i)));
    }
    EXPECT_EQ(named, stored);
}

// A row names records and outside inputs by enumerator; a value cast past the last one (a record
// taken from elsewhere, a bit shifted too far) is an input no kept output could follow.
TEST(EffectTable, EveryRowNamesKnownRecordsAndOutsideInputs) {
    namespace fx = morvanta::effects;
    const std::uint32_t records = (std::uint32_t{1} << fx::kRecordCount) - 1;
    const std::uint32_t outside = (std::uint32_t{1} << fx::kOutsideCount) - 1;
    for (const auto& row : chain()) {
        for (const fx::Depends& set : {row.record, row.depends, row.made_from}) {
            EXPECT_EQ(set.records & ~records, 0U) << row.name;
            EXPECT_EQ(set.outside & ~outside, 0U) << row.name;
        }
    }
}

// Every effect on but those that read around a pixel.
State nothingSpreading() {
    State state;
    morvanta::effects::switch_every_effect_on(state);
    state.input.ca_reduction.enabled = false;
    state.halation_options.enabled = false;
    state.bloom_options.enabled = false;
    state.grain_options.enabled = false;
    state.overscan.enabled = false;
    return state;
}

// A tile needs no halo for pixel-wise stages, and one for each stage that spreads; a halation
// at its widest already reads further than the fixed 50 pixels tiles used to get.
TEST(EffectTable, TheHaloCountsTheStagesThatReadAroundAPixel) {
    constexpr int kWidth = 6000;
    constexpr int kHeight = 4000;
    EXPECT_EQ(chain_halo(nothingSpreading(), kWidth, kHeight), 0);
    const struct {
        const char* what;
        std::function<void(State&)> on;
    } rows[] = {
        {"ca reduction", [](State& s) { s.input.ca_reduction.enabled = true; }},
        {"halation", [](State& s) { s.halation_options.enabled = true; }},
        {"bloom", [](State& s) { s.bloom_options.enabled = true; }},
        {"film grain", [](State& s) { s.grain_options.enabled = true; }},
        {"scan grain",
         [](State& s) {
             s.grain_options.enabled = true;
             s.grain_options.type = 1;
         }},
        {"gate", [](State& s) { s.overscan.enabled = true; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        State state = nothingSpreading();
        row.on(state);
        EXPECT_GT(chain_halo(state, kWidth, kHeight), 0);
    }

    State widest = nothingSpreading();
    widest.halation_options.enabled = true;
    widest.halation_options.local_diffusion.value = widest.halation_options.local_diffusion.max;
    widest.halation_options.power.value = widest.halation_options.power.max;
    EXPECT_GT(chain_halo(widest, kWidth, kHeight), 50);
}

// Stages in a row add their halos; the two glows of the mixer read the same source side by side,
// and alone each needs what it needs as a stage of its own.
TEST(EffectTable, HalosAddUpAlongTheChainAndTheGlowsShareTheirs) {
    const auto halo = [](const std::function<void(State&)>& change) {
        State state = nothingSpreading();
        change(state);
        return chain_halo(state, 3000, 2000);
    };
    const auto ca = [](State& s) { s.input.ca_reduction.enabled = true; };
    const auto grain = [](State& s) { s.grain_options.enabled = true; };
    EXPECT_EQ(halo([&](State& s) {
                  ca(s);
                  grain(s);
              }),
              halo(ca) + halo(grain));

    const auto halation = [](State& s) {
        s.halation_options.enabled = true;
        s.halation_options.local_diffusion.value = 80.0f;
    };
    const auto bloom = [](State& s) { s.bloom_options.enabled = true; };
    const auto alone = [](State& s) {
        s.halation_options.include = s.halation_options.enabled;
        s.bloom_options.include = s.bloom_options.enabled;
    };
    const int halationAlone = halo([&](State& s) {
        halation(s);
        alone(s);
    });
    const int bloomAlone = halo([&](State& s) {
        bloom(s);
        alone(s);
    });
    ASSERT_NE(halationAlone, bloomAlone);
    EXPECT_EQ(halo(halation), halationAlone);
    EXPECT_EQ(halo(bloom), bloomAlone);
    EXPECT_EQ(halo([&](State& s) {
                  halation(s);
                  bloom(s);
              }),
              std::max(halationAlone, bloomAlone));
}

// Radii are set for the working height of the glows: on a frame four times as tall they reach
// four times as many of its pixels.
TEST(EffectTable, AGlowsHaloFollowsTheFrameSize) {
    State state = nothingSpreading();
    state.halation_options.enabled = true;
    const int small = chain_halo(state, 1620, 1080);
    const int large = chain_halo(state, 6480, 4320);
    EXPECT_GT(small, 0);
    EXPECT_NEAR(large, 4 * small, 4);
}

} // namespace
