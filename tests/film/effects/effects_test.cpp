#include "film/effects/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using morvanta::effects::chain;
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

} // namespace
