// The program's folder, and the effect presets found below it once start-up has handed it over.
#include "platform/program_directory.h"

#include "core/states/profile_list_repository.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ProgramDirectory, TheEffectPresetsAreFoundBesideTheProgram) {
    const std::string folder = morvanta::platform::program_directory();
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::path(MORVANTA_TEST_APP_DIR));
    EXPECT_TRUE(morvanta::states::application_dir().empty()) << "nothing is set before start-up";
    morvanta::states::set_application_dir(folder);
    const auto bloom = morvanta::states::bloom_profile_lists().find_profile_list(-1);
    ASSERT_TRUE(bloom.has_value()) << bloom.error().message();
    EXPECT_FALSE(bloom->profiles.empty());
}

} // namespace
