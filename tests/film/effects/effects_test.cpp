#include "film/effects/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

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

// The records named in `text` ("a.b, c" names a and c).
std::set<std::string> topRecords(std::string_view text) {
    std::set<std::string> names;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
        names.emplace(name.substr(0, name.find_first_of(". ")));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return names;
}

// A kept output is reused while the records a row depends on are unchanged: a row that left out
// the record it reads would show an old picture after a change of it.
TEST(EffectTable, EveryRowDependsOnTheRecordItReads) {
    for (const auto& row : chain()) {
        const std::set<std::string> depends = topRecords(row.depends);
        for (const std::string& record : topRecords(row.record)) {
            EXPECT_TRUE(depends.contains(record)) << row.name << " leaves out " << record;
        }
    }
}

} // namespace
