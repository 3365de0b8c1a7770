#include "film/resources/film_resources.h"

#include "core/states/hash.h"
#include "film/resources/patch_repo.h"

#include "core/states/film_damage.h"
#include "core/states/film_resource_source.h"
#include "core/states/overscan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvanta::states::FilmDamage;
using morvanta::states::Overscan;

// Linking the repositories installs nothing, yet a record holds the repository's kinds before
// any install (each test runs in a process of its own); installing fills no repository.
TEST(FilmResources, TheRecordsSeeTheRepositoriesOnceInstalled) {
    EXPECT_EQ(morvanta::states::film_resource_source(), nullptr);
    const FilmDamage before;
    ASSERT_EQ(before.damage_type_count(), morvanta::damage_patch_definitions().size());
    for (std::size_t i = 0; i < before.damage_type_count(); ++i) {
        const auto& definition = morvanta::damage_patch_definitions()[i].state;
        EXPECT_EQ(before.damage_types()[i], definition) << definition.id;
        EXPECT_EQ(before.damage_types()[i].rotate, definition.rotate) << definition.id;
    }

    morvanta::install_film_resources();
    ASSERT_NE(morvanta::states::film_resource_source(), nullptr);
    const FilmDamage damage;
    ASSERT_EQ(damage.damage_type_count(), 3u);
    EXPECT_EQ(damage.damage_types()[0].id, "dust");
    EXPECT_EQ(damage.damage_types()[1].id, "hairs");
    EXPECT_EQ(damage.damage_types()[2].id, "scratches");
    EXPECT_EQ(Overscan{}.id, "film_gates_academy_super_35mm_137");
}

TEST(FilmResources, LoadingConnectsTheRecordsToTheRepositories) {
    morvanta::states::install_film_resource_source(nullptr);
    morvanta::load_film_resources();
    ASSERT_NE(morvanta::states::film_resource_source(), nullptr);
    const FilmDamage damage;
    std::vector<std::string> ids;
    for (const auto& kind : damage.damage_types()) {
        ids.push_back(kind.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"dust", "hairs", "scratches"}));
    EXPECT_FALSE(damage.damage_types()[2].rotate);
    EXPECT_EQ(damage.damage_types()[2].scale.hi, 1.0f);
    EXPECT_EQ(Overscan{}.id, "film_gates_academy_super_35mm_137");

    // Loading again refills; the records see the same kinds.
    morvanta::load_film_resources();
    EXPECT_EQ(FilmDamage{}.damage_type_count(), 3u);
}

// Filling reads every picture of the banks: start-up does it once, not again on loading.
TEST(FilmResources, LoadingKeepsThePatchRepositoryItsFirstUseFilled) {
    const auto& repo = morvanta::patch_repo();
    const auto dust = morvanta::get_bundle(*repo, morvanta::fnv1a_64("dust"));
    morvanta::load_film_resources();
    EXPECT_EQ(morvanta::get_bundle(*repo, morvanta::fnv1a_64("dust")), dust);
}

} // namespace
