// The effect-preset repositories find the files beside the program without any start-up step.
#include "platform/program_directory.h"

#include "core/states/profile_list_repository.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ProgramDirectory, TheEffectPresetsAreFoundBesideTheProgramBeforeStartUp) {
    const std::string folder = morvanta::platform::program_directory();
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::path(MORVANTA_TEST_APP_DIR));
    EXPECT_EQ(morvanta::states::application_dir(), folder);
    const auto bloom = morvanta::states::bloom_profile_lists().find_profile_list(-1);
    ASSERT_TRUE(bloom.has_value()) << bloom.error().message();
    EXPECT_FALSE(bloom->profiles.empty());
}

} // namespace
