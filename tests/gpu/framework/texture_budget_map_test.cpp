#include "gpu/framework/texture_budget_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Map = morvanta::TextureBudgetMap<int, std::string>;

TEST(TextureBudgetMap, DropsTheLeastRecentlyUsedToStayWithinItsBudget) {
    Map map(100);
    map.insert(1, "one", 40);
    map.insert(2, "two", 40);
    ASSERT_EQ(map.find(1), "one"); // 2 is now the oldest
    map.insert(3, "three", 40);
    EXPECT_EQ(map.bytes(), 80u);
    EXPECT_FALSE(map.find(2));
    EXPECT_EQ(map.find(1), "one");
    EXPECT_EQ(map.find(3), "three");

    // Replacing an entry counts its new size only.
    map.insert(3, "three again", 60);
    EXPECT_EQ(map.bytes(), 100u);
    EXPECT_EQ(map.size(), 2u);

    // A lower budget trims at once; an entry larger than the whole budget is still kept and
    // handed back, alone.
    map.set_budget(70);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.insert(4, "four", 500), "four");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.bytes(), 500u);
    map.clear();
    EXPECT_EQ(map.bytes(), 0u);
    EXPECT_FALSE(map.find(4));
}

TEST(TextureBudgetMap, ManyInsertionsNeverPassTheBudget) {
    Map map(1000);
    for (int i = 0; i < 200; ++i) {
        map.insert(i % 37, std::to_string(i), 90 + static_cast<std::size_t>(i % 5) * 10);
        ASSERT_LE(map.bytes(), 1000u) << i;
        ASSERT_EQ(map.find(i % 37), std::to_string(i)) << i;
    }
    EXPECT_EQ(morvanta::kDefaultTextureCacheBytes, 512u * 1024 * 1024);
}

} // namespace
