// The driver's leftovers in its cache folder: only its day-old empty temporary files go, and the
// folder is found where the driver looks for it.
#include "gpu/opencl/driver_leftovers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using morvanta::opencl::driver_cache_folder;
using morvanta::opencl::remove_driver_leftovers;

namespace {

fs::path madeFolder() {
    std::string pattern = (fs::temp_directory_path() / "driver-leftovers-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
    }
    return pattern;
}

void write(const fs::path& path, const std::string& bytes, fs::file_time_type written) {
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, written);
}

TEST(DriverLeftovers, OnlyTheDriversOldEmptyTemporaryFilesGo) {
    const fs::path folder = madeFolder();
    const auto now = fs::file_time_type::clock::now();
    const auto dayAgo = now - std::chrono::hours(24);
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
    fs::last_write_time(folder / "tempfile_qwerty", older);
    fs::create_directory(folder / "AB");
    write(folder / "AB" / "tempfile_nested", "", older);
    const fs::path outside = madeFolder();
    write(outside / "target", "", older);
    fs::create_symlink(outside / "target", folder / "tempfile_linked");

    EXPECT_EQ(remove_driver_leftovers(folder, dayAgo), 2u);
    for (const Row& row : rows) {
        EXPECT_EQ(fs::exists(folder / row.name), !row.removed) << row.name;
    }
    EXPECT_TRUE(fs::is_directory(folder / "tempfile_qwerty"));
    EXPECT_TRUE(fs::exists(folder / "AB" / "tempfile_nested"));
    EXPECT_TRUE(fs::is_symlink(folder / "tempfile_linked"));
    EXPECT_TRUE(fs::exists(outside / "target"));

    EXPECT_EQ(remove_driver_leftovers(folder / "missing", now), 0u);
    fs::remove_all(folder);
    fs::remove_all(outside);
}

// Sets or clears environment variables for one scope, putting them back after.
class Environment {
public:
    void set(const char* name, const char* value) {
        const char* before = std::getenv(name);
        m_saved.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        for (auto at = m_saved.rbegin(); at != m_saved.rend(); ++at) {
            if (at->second) {
                setenv(at->first, at->second->c_str(), 1);
            } else {
                unsetenv(at->first);
            }
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(DriverLeftovers, TheFolderIsWhereTheDriverKeepsItsCache) {
    struct Row {
        const char* cache_dir;
        const char* xdg_cache_home;
        const char* home;
        const char* folder;
    };
    const Row rows[] = {
        {"/d/kc", "/x", "/h", "/d/kc"},
        {"", "/x", "/h", "/x/pocl/kcache"},
        {nullptr, "/x", "/h", "/x/pocl/kcache"},
        {nullptr, "", "/h", "/h/.cache/pocl/kcache"},
        {nullptr, nullptr, "/h", "/h/.cache/pocl/kcache"},
        {nullptr, nullptr, nullptr, "/tmp/pocl/kcache"},
    };
    for (const Row& row : rows) {
        Environment environment;
        environment.set("POCL_CACHE_DIR", row.cache_dir);
        environment.set("XDG_CACHE_HOME", row.xdg_cache_home);
        environment.set("HOME", row.home);
        EXPECT_EQ(driver_cache_folder(), fs::path(row.folder)) << row.folder;
    }
}

} // namespace
