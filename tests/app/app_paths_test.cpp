// Where the editor's files go, the folders made on the way, and the move of presets from the
// layouts of earlier versions.
#include "app/app_paths.h"
#include "app/ensure_directory.h"
#include "app/logger.h"
#include "platform/data_paths.h"
#include "tests/app/temp_data_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;
using DataPaths = morvanta::test::TempDataRoot;

// Exercises the path functions and the preset migration against a throwaway data root, comparing
// both the returned strings and what then exists on disk. The migration table describes a folder
// tree as "path=content" strings; the test writes the tree from them, runs the move, and
// filesBelow reads the result back in the same notation, so a lost, moved or overwritten file
// shows as a set difference. Tests that touch data files use the fixture's root, while the bundle
// test needs only a Qt application object.
std::string dataRoot() {
    return morvanta::platform::dataRootPath();
}

TEST_F(DataPaths, EachFileAndFolderHasItsPlaceAndFoldersAreMade) {
    // Spelled out from m_root rather than taken from dataRoot(), so the platform's own root is
    // under test as well.
    const std::string root = m_root.string() + "/morvanta/" + morvanta::platform::appGroupId;
    const struct {
        const char* name;
        std::function<std::string()> path;
        std::string expected;
        bool folder;
    } rows[] = {
        {"logs", logsDirPath, root + "/morvanta_logs", true},
        {"log file", logFilePath, root + "/morvanta_logs/zoravuzaz_plugin.log", false},
        {"presets", presetsDirPath, root + "/presets", true},
        {"user presets", userPresetsDirPath, root + "/presets/user", true},
        {"imported presets", importedPresetsDirPath, root + "/presets/imported", true},
        {"last state", lastStatePresetPath, root + "/presets/last_state.mvpreset", false},
        {"settings", settingsFilePath, root + "/morvanta_settings.json", false},
        {"lifecycle", lifecycleFilePath, root + "/lifecycle.json", false},
        {"favorites", favoritesFilePath, root + "/favorites.json", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Wiped for each row, so a folder found afterwards can only have been made by that row's
        // own call.
        fs::remove_all(m_root);
        // This call has to come before the disk checks, since asking for a folder path is what
        // makes the folder.
        EXPECT_EQ(row.path(), row.expected);
        // For a file row this expects false: its path must not have been made as a folder, and the
        // next check shows that naming a file doesn't create it.
        EXPECT_EQ(fs::is_directory(row.expected), row.folder);
        EXPECT_FALSE(fs::is_regular_file(row.expected));
    }
    EXPECT_TRUE(std::string(morvanta::platform::userContainerId).ends_with(".v1"));
}

TEST(BundlePaths, ResourcesLieBesideTheProgram) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    // Qt keeps referring to argc and argv for the life of the application object, so they are
    // locals declared before it and destroyed after it.
    QCoreApplication app(argc, argv);
    const std::string bundle = bundleRootPath();
    EXPECT_FALSE(bundle.empty());
    EXPECT_EQ(resourcesDirPath(), bundle + "/Contents/Resources");
    EXPECT_EQ(iccFilePath("sRGB.icc"), bundle + "/Contents/Resources/icc/sRGB.icc");
    EXPECT_EQ(brandedPresetsDirPath(), bundle + "/Contents/Resources/branded_presets");
    EXPECT_EQ(updaterExecutablePath(), bundle + "/StockUpdater");
    // Nothing exists at this path in the test's surroundings, so the paths above are composed
    // without requiring their targets.
    EXPECT_FALSE(fs::exists(resourcesDirPath()));
}

TEST_F(DataPaths, AFolderPathTakenByAFileIsReportedAndStillReturned) {
    // The root must exist before a plain file can occupy the name "presets" in it.
    fs::create_directories(dataRoot());
    write(dataRoot() + "/presets", "a file");
    // The logger is a shared instance, so it is on only around the call whose output is captured.
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    const std::string path = presetsDirPath();
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    EXPECT_EQ(path, dataRoot() + "/presets");
    EXPECT_NE(printed.find("WARNING [Filesystem] Path exists but is not a directory: " + path),
              std::string::npos)
        << printed;
}

// The files of a data root as "<folder relative to the root>/<name>".
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so an empty one never shows in the set; the migration test checks
        // folders separately.
        if (entry.is_regular_file()) {
            // Only the first line is read, which is enough for the one-line contents used here:
            // user/a.mvpreset holding "a" becomes "user/a.mvpreset=a".
            files.insert(fs::relative(entry.path(), root).string() + "=" + [&] {
                std::ifstream in(entry.path());
                std::string text;
                std::getline(in, text);
                return text;
            }());
        }
    }
    return files;
}

TEST_F(DataPaths, PresetsOfEarlierLayoutsMoveWithoutReplacingAnything) {
    const struct {
        const char* name;
        std::vector<std::string> before; // "<relative path>=<content>"
        std::set<std::string> after;
        // True only where a name clash leaves a file behind: x.mvpreset stays in imported_presets
        // while z.mvpreset moves out.
        bool oldFolderRemains;
    } rows[] = {
        {"last state from the root",
         {"last_state.mvpreset=old"},
         {"presets/last_state.mvpreset=old"},
         false},
        {"last state in both places stays in both",
         {"last_state.mvpreset=old", "presets/last_state.mvpreset=new"},
         {"last_state.mvpreset=old", "presets/last_state.mvpreset=new"},
         false},
        {"loose presets go to user, any case of the last state stays",
         {"presets/a.mvpreset=a", "presets/LAST_STATE.MVPRESET=L", "presets/notes.txt=n"},
         {"presets/user/a.mvpreset=a", "presets/LAST_STATE.MVPRESET=L", "presets/notes.txt=n"},
         false},
        {"a loose preset never replaces a user preset",
         {"presets/a.mvpreset=loose", "presets/user/a.mvpreset=user"},
         {"presets/a.mvpreset=loose", "presets/user/a.mvpreset=user"},
         false},
        {"old imported folder is emptied and removed",
         {"imported_presets/x.mvpreset=x", "imported_presets/y.mvpreset=y"},
         {"presets/imported/x.mvpreset=x", "presets/imported/y.mvpreset=y"},
         false},
        {"old imported folder keeps a file whose name is taken",
         {"imported_presets/x.mvpreset=old", "presets/imported/x.mvpreset=new",
          "imported_presets/z.mvpreset=z"},
         {"imported_presets/x.mvpreset=old", "presets/imported/x.mvpreset=new",
          "presets/imported/z.mvpreset=z"},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_root);
        const fs::path root = dataRoot();
        for (const std::string& file : row.before) {
            // The first '=' divides path from content: in "presets/a.mvpreset=loose" it is at
            // index 18, giving the path before it and "loose" from index 19.
            const auto split = file.find('=');
            const fs::path path = root / file.substr(0, split);
            fs::create_directories(path.parent_path());
            write(path.string(), file.substr(split + 1));
        }
        migratePresetFolders();
        EXPECT_EQ(filesBelow(root), row.after);
        EXPECT_EQ(fs::is_directory(root / "imported_presets"), row.oldFolderRemains);
        // Expected after each row, even the first, which starts with a lone file in the root and
        // no preset folder.
        for (const char* folder : {"presets", "presets/user", "presets/imported"}) {
            EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
        }
    }
}

} // namespace
