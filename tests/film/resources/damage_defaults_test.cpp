// A program that links the records, the film resources and the platform and calls nothing at
// start-up: its default damage record holds every kind the repository defines.
#include "core/states/film_damage.h"
#include "core/states/film_resource_source.h"
#include "core/states/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ids_of(const morvanta::states::FilmDamage& damage) {
    std::vector<std::string> ids;
    for (const auto& kind : damage.damage_types()) {
        ids.push_back(kind.id);
    }
    return ids;
}

TEST(DamageDefaults, ARecordHoldsItsKindsWithoutAnyStartUpCall) {
    ASSERT_EQ(morvanta::states::film_resource_source(), nullptr);
    const std::vector<std::string> expected{"dust", "hairs", "scratches"};
    EXPECT_EQ(ids_of(morvanta::states::FilmDamage{}), expected);
    EXPECT_EQ(ids_of(morvanta::State{}.film_damage), expected);
    // Linking installs nothing behind the program's back.
    EXPECT_EQ(morvanta::states::film_resource_source(), nullptr);
}

} // namespace
