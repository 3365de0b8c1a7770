/*
 * Checks the repository that holds the gate definitions under keys hashed from their ids. Keys are
 * listed by type and then turned into bundles one by one, and the order of that list is part of
 * what is fixed. The shared repository is only read, while the refill test makes one of its own to
 * change.
 */
#include "film/resources/gate_repo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvanta::gate_keys_of_types;
using morvanta::gate_repo;
using morvanta::get_bundle;

TEST(GateRepo, HoldsTheSevenGatesInCatalogueOrder) {
    const std::vector<std::string> names = {"Super 8mm 1.33:1",
                                            "Standard 16mm 1.37:1",
                                            "Super 16mm 1.66:1",
                                            "Ultra 16mm 1.85:1",
                                            "Super 35mm 1.37:1",
                                            "Widescreen 35mm 1.85:1",
                                            "Ultra Panavision 65mm 2.76:1"};
    const auto& repo = *gate_repo();
    // An empty list of types means no filter, so every key comes back.
    const auto keys = gate_keys_of_types(repo, {});
    ASSERT_EQ(keys.size(), names.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& gate = get_bundle(repo, keys[i]);
        ASSERT_TRUE(gate) << i;
        EXPECT_EQ(gate->name, names[i]);
        EXPECT_EQ(keys[i], morvanta::fnv1a_64(gate->id));
        EXPECT_EQ(gate->types, (std::vector<std::int32_t>{0, 1}));
    }
}

TEST(GateRepo, TheDefaultKeyFindsTheSuper35Gate) {
    // Checked while compiling: if the gate's id and the default key drift apart, the build stops.
    static_assert(morvanta::default_gate_key() ==
                  morvanta::fnv1a_64("film_gates_academy_super_35mm_137"));
    const auto& gate = get_bundle(*gate_repo(), morvanta::default_gate_key());
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->id, "film_gates_academy_super_35mm_137");
    EXPECT_EQ(gate->aspect_ratio, 1.37f);
    EXPECT_EQ(gate->perforation_exposure, 1.0f);
    // Frame 4096 x 2254, window 620, 50 to 3490, 2204; corners TL, BL, BR, TR.
    const float expected[5][2] = {{4096, 2254}, {620, 50}, {620, 2204}, {3490, 2204}, {3490, 50}};
    // Index 0 is the frame size and indexes 1 to 4 are the window's corners, so a change of corner
    // order fails here even if the window stays the same.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gate->gate_points[i](0), expected[i][0]) << i;
        EXPECT_EQ(gate->gate_points[i](1), expected[i][1]) << i;
    }
}

TEST(GateRepo, AMissingKeyGivesAnEmptyPointerAndChangesNothing) {
    const auto& repo = *gate_repo();
    EXPECT_FALSE(get_bundle(repo, 0));
    // A lookup that inserted an empty entry for the missing key would make these counts 8.
    EXPECT_EQ(repo.keys.size(), 7u);
    EXPECT_EQ(repo.bundles.size(), 7u);
}

TEST(GateRepo, RefillingLeavesSevenKeys) {
    auto repo = morvanta::make_gate_repo();
    // Filling a repository again reports seven bundles but must not append their keys a second
    // time.
    EXPECT_EQ(morvanta::fill_gate_repo(*repo), 7u);
    EXPECT_EQ(repo->keys, gate_keys_of_types(*gate_repo(), {}));
    EXPECT_EQ(gate_keys_of_types(*repo, {3}).size(), 0u);
}

} // namespace
