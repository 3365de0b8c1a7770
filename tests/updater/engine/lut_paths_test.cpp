// Where the container keeps each profile's LUT package.
#include "platform/user.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// Builds a user over a fresh temporary root and compares the package paths it gives out. The file
// name is a decimal hash of the id alone, so "abc" has the same number as film, print and camera
// profile; folder and extension tell the kinds apart.
TEST(LutPaths, FilesAreNamedByTheIdsHash) {
    const fs::path root =
        fs::temp_directory_path() / ("lut-paths-" + std::to_string(std::random_device{}()));
    // Both variables are settled before the user is created, so the settings of the machine
    // running the test do not leak into the paths.
    unsetenv("MORVANTA_PROFILES_ROOT");
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    {
        const morvanta::platform::User user("com.morvanta.paths", "", 0);
        EXPECT_EQ(user.film_lut_file("", true), "/LUTs/film/14695981039346656037.mlut");
        EXPECT_EQ(user.film_lut_file("abc", true), "/LUTs/film/16654208175385433931.mlut");
        EXPECT_EQ(user.print_lut_file("abc", true), "/LUTs/print/16654208175385433931.mlut");
        EXPECT_EQ(user.camera_lut_file("abc", true), "/LUTs/camera/16654208175385433931.clut");
        // The id is hashed as it is written, so case matters.
        EXPECT_NE(user.film_lut_file("ABC", true), user.film_lut_file("abc", true));
        for (const bool camera : {false, true}) {
            const std::string relative =
                camera ? user.camera_lut_file("x", true) : user.print_lut_file("x", true);
            const std::string absolute =
                camera ? user.camera_lut_file("x", false) : user.print_lut_file("x", false);
            // The absolute path is plain concatenation, which relies on the relative one starting
            // with a slash.
            EXPECT_EQ(absolute, user.container_dir() + relative);
        }
        EXPECT_EQ(user.film_lut_file("x", false), (root / "morvanta" / "com.morvanta.paths" /
                                                   "LUTs" / "film" / "12638214688346347271.mlut")
                                                      .string());
    }
    unsetenv("MORVANTA_USER_LOCAL");
    fs::remove_all(root);
}

} // namespace
