// The driver's leftovers in its cache folder: only its day-old empty temporary files go, and the
// folder is found where the driver looks for it.
#include "gpu/opencl/driver_leftovers.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using morvanta::opencl::driver_cache_folder;
using morvanta::opencl::remove_driver_leftovers;

namespace {

// Sweeps a temporary folder once and looks at what is left, then asks for the driver's cache
// folder under several environments. The first test writes its files from a table of names,
// contents and ages, adds a folder, a nested file and a link, and compares the survivors with each
// row's expected fate. A file's age is stamped after its stream has closed at the end of the
// statement, since writing the bytes would set the time anew.
void write(const fs::path& path, const std::string& bytes, fs::file_time_type written) {
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, written);
}

TEST(DriverLeftovers, OnlyTheDriversOldEmptyTemporaryFilesGo) {
    const morvanta::test::TempFolder made;
    const fs::path& folder = made.path();
    const auto now = fs::file_time_type::clock::now();
    const auto dayAgo = now - std::chrono::hours(24);
    // An hour past the limit, while another row lies one minute inside it, so the rows stand on
    // both sides of the cutoff.
    const auto older = dayAgo - std::chrono::hours(1);
    struct Row {
        const char* name;
        const char* bytes;
        fs::file_time_type written;
        bool removed;
    };
    const std::vector<Row> rows = {
        {"tempfile_a1B2c3", "", older, true},
        {"tempfile_Zz9Yy8", "", older, true},
        // Still in a build's hands, or written by it.
        {"tempfile_q7w8e9", "", now, false},
        {"tempfile_r1t2y3", "", dayAgo + std::chrono::minutes(1), false},
        {"tempfile_x9y8z7", "x", older, false},
        // Not the driver's bare pattern.
        {"tempfile_a1b2c3.so", "", older, false},
        {"tempfile_abc", "", older, false},
        {"tempfile_abcdefg", "", older, false},
        {"tempfile_ab-cd_", "", older, false},
        {"last_accessed", "", older, false},
    };
    for (const Row& row : rows) {
        write(folder / row.name, row.bytes, row.written);
    }
    // A folder of that name, one below, and a link to an old empty file elsewhere.
    fs::create_directory(folder / "tempfile_qwerty");
    // Right name and old enough, so only its being a folder keeps it.
    fs::last_write_time(folder / "tempfile_qwerty", older);
    fs::create_directory(folder / "AB");
    write(folder / "AB" / "tempfile_nested", "", older);
    const morvanta::test::TempFolder elsewhere;
    const fs::path& outside = elsewhere.path();
    // The target is itself old and empty: a sweep that judged the link by what it points to would
    // take it for a leftover.
    write(outside / "target", "", older);
    fs::create_symlink(outside / "target", folder / "tempfile_linked");

    // Just the two rows marked as removed; the folder, the nested file and the link must not add
    // to the count.
    EXPECT_EQ(remove_driver_leftovers(folder, dayAgo), 2u);
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(folder / row.name), !row.removed) << row.name;
    }
    EXPECT_TRUE(fs::is_directory(folder / "tempfile_qwerty"));
    EXPECT_TRUE(fs::exists(folder / "AB" / "tempfile_nested"));
    EXPECT_TRUE(fs::is_symlink(folder / "tempfile_linked"));
    EXPECT_TRUE(fs::exists(outside / "target"));

    // A folder that does not exist is no error and counts as nothing removed.
    EXPECT_EQ(remove_driver_leftovers(folder / "missing", now), 0u);
}

TEST(DriverLeftovers, TheFolderIsWhereTheDriverKeepsItsCache) {
    struct Row {
        const char* cache_dir;
        const char* xdg_cache_home;
        const char* home;
        const char* folder;
    };
    // The rows go down the order of precedence, and an empty value is passed over like a null one:
    // with "" for the first variable and "/x" for the second, the folder comes from "/x".
    const Row rows[] = {
        {"/d/kc", "/x", "/h", "/d/kc"},
        {"", "/x", "/h", "/x/pocl/kcache"},
        {nullptr, "/x", "/h", "/x/pocl/kcache"},
        {nullptr, "", "/h", "/h/.cache/pocl/kcache"},
        {nullptr, nullptr, "/h", "/h/.cache/pocl/kcache"},
        {nullptr, nullptr, nullptr, "/tmp/pocl/kcache"},
    };
    for (const Row& row : rows) {
        // Every row sets all three variables, so the environment the test was started in cannot
        // decide a result.
        const morvanta::test::ScopedEnv cacheDir("POCL_CACHE_DIR", row.cache_dir);
        const morvanta::test::ScopedEnv xdgCacheHome("XDG_CACHE_HOME", row.xdg_cache_home);
        const morvanta::test::ScopedEnv home("HOME", row.home);
        EXPECT_EQ(driver_cache_folder(), fs::path(row.folder)) << row.folder;
    }
}

} // namespace
