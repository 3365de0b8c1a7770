// The settings store and its files: round trips, older class versions, damaged files (never
// lost, never fatal) and atomic writes.
#include "app/app_paths.h"
#include "app/logger.h"
#include "app/settings_store.h"
#include "platform/data_paths.h"
#include "tests/app/temp_data_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using SettingsFiles = morvanta::test::TempDataRoot;

// A settings file of the given system class version with every key of version 1.
std::string settingsText(int systemVersion, const std::string& extraSystemKeys = {}) {
    return R"({"morvanta preferences": {"cereal_class_version": 1, "system": {
        "cereal_class_version": )" +
           std::to_string(systemVersion) + R"(,
        "enable log": true, "device id": "Vendor: Device", "prefer shared memory": false,
        "undo save interval ms": 500, "undo max history size": 20, "undo enabled": false,
        "check for updates automatically": false, "check for beta updates": true,
        "last update check time": 1700000000, "prefer 16 bit processing": true,
        "native iphone": false, "native raw": false, "show waveform": 2)" +
           extraSystemKeys + R"(},
        "last": {"cereal_class_version": 1, "preset export dir": "/p",
                 "image export dir": "/i", "preset creator namer": "Ann"}}})";
}

const std::string kLaterKeys = R"(, "prefer 8 bit processing": true,
    "default raw processor": "other", "enable debug log": true)";

SystemSettings changedSystem() {
    SystemSettings system;
    system.enableLog = false; // keeps the log quiet
    system.deviceId = "NVIDIA Corporation: NVIDIA GeForce RTX 3080";
    system.preferSharedMemory = false;
    system.undoSaveIntervalMs = 250;
    system.undoMaxHistorySize = 7;
    system.undoEnabled = false;
    system.checkForUpdatesAutomatically = false;
    system.checkForBetaUpdates = true;
    system.lastUpdateCheckTime = 1234567890123;
    system.prefer16BitProcessing = true;
    system.nativeIphone = false;
    system.nativeRaw = false;
    system.showWaveform = 2;
    system.prefer8BitProcessing = true;
    system.defaultRawProcessor = "x \"quoted\" ü";
    system.enableDebugLog = false;
    return system;
}

TEST_F(SettingsFiles, FirstStartHasDefaultsAndTheFirstSaveMakesThreeFiles) {
    SettingsStore store;
    EXPECT_EQ(store.loadSettings().code, ErrorCode::not_found);
    EXPECT_EQ(store.loadLifecycle().code, ErrorCode::not_found);
    EXPECT_EQ(store.loadFavorites().code, ErrorCode::not_found);
    EXPECT_EQ(store.settings(), Settings{});
    EXPECT_EQ(store.settings().system.deviceId, "");
    EXPECT_TRUE(store.settings().system.preferSharedMemory);
    EXPECT_FALSE(fs::exists(settingsFilePath() + ".corrupt"));

    ASSERT_TRUE(store.saveAll());
    for (const auto& path : {settingsFilePath(), lifecycleFilePath(), favoritesFilePath()}) {
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(settingsFilePath()).parent_path())) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 3);
}

TEST_F(SettingsFiles, TheSystemPartRoundTrips) {
    {
        SettingsStore store;
        store.loadAll(); // no files yet
        store.settings().system = changedSystem();
        store.settings().last.presetCreatorName = "Ann";
        store.favorites().presets = {"b", "a"};
        store.lifecycle().versionNumber = "1.2";
    } // saved by the destructor
    const std::string text = read(settingsFilePath());
    EXPECT_EQ(
        text.rfind("{\n    \"morvanta preferences\": {\n        \"cereal_class_version\": 1,\n"
                   "        \"system\": {\n            \"cereal_class_version\": 4,\n"
                   "            \"enable log\": false,\n            \"device id\": ",
                   0),
        0u)
        << text;
    EXPECT_LT(text.find("\"show waveform\""), text.find("\"prefer 8 bit processing\""));
    EXPECT_LT(text.find("\"default raw processor\""), text.find("\"enable debug log\""));

    SettingsStore reread;
    EXPECT_EQ(reread.loadSettings().code.value(), 0);
    EXPECT_EQ(reread.loadLifecycle().code.value(), 0);
    EXPECT_EQ(reread.loadFavorites().code.value(), 0);
    EXPECT_EQ(reread.settings().system, changedSystem());
    EXPECT_EQ(reread.settings().last.presetCreatorName, "Ann");
    EXPECT_EQ(reread.favorites().presets, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(reread.lifecycle().versionNumber, "1.2");
}

TEST_F(SettingsFiles, OlderClassVersionsKeepTheDefaultsOfLaterKeys) {
    const struct {
        int version;
        bool prefer8Bit;
        const char* rawProcessor;
        bool debugLog;
    } rows[] = {
        {1, false, "mv", false},  {2, true, "mv", false},   {3, true, "other", false},
        {4, true, "other", true}, {9, true, "other", true}, // newer than known: read as the newest
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        write(settingsFilePath(), settingsText(row.version, kLaterKeys));
        SettingsStore store;
        EXPECT_EQ(store.loadSettings().code.value(), 0);
        const SystemSettings& system = store.settings().system;
        EXPECT_EQ(system.deviceId, "Vendor: Device");
        EXPECT_FALSE(system.preferSharedMemory);
        EXPECT_EQ(system.lastUpdateCheckTime, 1700000000);
        EXPECT_EQ(system.prefer8BitProcessing, row.prefer8Bit);
        EXPECT_EQ(system.defaultRawProcessor, row.rawProcessor);
        EXPECT_EQ(system.enableDebugLog, row.debugLog);
        EXPECT_EQ(store.settings().last.imageExportDir, "/i");
        Logger::instance().setEnabled(false);
        Logger::instance().setDebugEnabled(false);
    }
}

TEST_F(SettingsFiles, AReadStopsAtAMissingKeyAndKeepsWhatCameBefore) {
    std::string text = settingsText(4, kLaterKeys);
    text.replace(text.find("\"undo enabled\": false,"), 22, "");
    write(settingsFilePath(), text);

    SettingsStore store;
    const auto error = store.loadSettings();
    EXPECT_EQ(error.code, ErrorCode::failed);
    EXPECT_NE(error.message().find("undo enabled"), std::string::npos) << error.message();
    const SystemSettings& system = store.settings().system;
    EXPECT_EQ(system.deviceId, "Vendor: Device");
    EXPECT_EQ(system.undoMaxHistorySize, 20);
    EXPECT_TRUE(system.undoEnabled);
    EXPECT_FALSE(system.checkForBetaUpdates);
    EXPECT_EQ(read(settingsFilePath() + ".corrupt"), text);
    Logger::instance().setEnabled(false);
}

TEST_F(SettingsFiles, ADamagedFileGivesDefaultsAndIsKeptAside) {
    const struct {
        const char* fault;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"not json", "device id = mine"},
        {"truncated", settingsText(4).substr(0, 120)},
        {"not an object", "[1, 2]"},
        {"no record", "{}"},
        {"wrong type", R"({"morvanta preferences": {"cereal_class_version": 1, "system": {
            "cereal_class_version": 4, "enable log": "yes"}}})"},
        {"number out of range", R"({"morvanta preferences": {"cereal_class_version": 1,
            "system": {"cereal_class_version": 4, "enable log": false, "device id": "",
            "prefer shared memory": true, "undo save interval ms": 99999999999}}})"},
        {"no class version", R"({"morvanta preferences": {"system": {}}})"},
        {"invalid utf-8", "{\"morvanta preferences\": \"\xff\xfe\"}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        write(settingsFilePath(), row.text);
        fs::remove(settingsFilePath() + ".corrupt");
        {
            SettingsStore store;
            EXPECT_NE(store.loadSettings().code.value(), 0);
            EXPECT_EQ(store.settings().system, SystemSettings{});
        }
        // The store's save at exit replaced the file; the damaged one is still there.
        EXPECT_EQ(read(settingsFilePath() + ".corrupt"), row.text);
        SettingsStore reread;
        EXPECT_EQ(reread.loadSettings().code.value(), 0);
    }
}

TEST_F(SettingsFiles, AStoreThatNeverReadTheFilesLeavesThemAtExit) {
    const std::string settings = settingsText(4, kLaterKeys);
    const std::string favorites =
        R"({"favorites": {"cereal_class_version": 1, "film profiles": [], "presets": ["p"]}})";
    write(settingsFilePath(), settings);
    write(favoritesFilePath(), favorites);
    {
        SettingsStore store;
        store.loadLifecycle(); // missing: written at exit
    }
    EXPECT_EQ(read(settingsFilePath()), settings);
    EXPECT_EQ(read(favoritesFilePath()), favorites);
    EXPECT_TRUE(fs::is_regular_file(lifecycleFilePath()));
}

TEST_F(SettingsFiles, AFailedWriteLeavesTheOldFileAndIsReported) {
    SettingsStore store;
    store.settings().system.deviceId = "old";
    ASSERT_TRUE(store.saveSettings());
    const std::string before = read(settingsFilePath());

    // The temporary file's name is taken, so it cannot be opened.
    const std::string temporary =
        settingsFilePath() + ".tmp-" + std::to_string(QCoreApplication::applicationPid());
    fs::create_directory(temporary);
    store.settings().system.deviceId = "new";
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(store.saveSettings());
    EXPECT_FALSE(store.saveAll());
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);

    EXPECT_EQ(read(settingsFilePath()), before);
    EXPECT_NE(printed.find("*ERROR* [Filesystem] atomicWriteText: cannot open temp file for: " +
                           settingsFilePath()),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("*ERROR* [Settings] Failed to save settings"), std::string::npos);
    fs::remove(temporary);
}

// Process-wide objects end in reverse order of their making; the store's save at exit still
// reaches the log file when the store was asked for before the logger.
TEST(SettingsExit, TheExitSaveStillReachesTheLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it finds the parent's folder here.
    const char* inherited = std::getenv("MORVANTA_EXIT_TEST_ROOT");
    const std::string root = inherited
                                 ? inherited
                                 : (fs::temp_directory_path() /
                                    ("morvanta-exit-" + std::to_string(std::random_device{}())))
                                       .string();
    setenv("MORVANTA_EXIT_TEST_ROOT", root.c_str(), 1);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();

    EXPECT_EXIT(
        {
            SettingsStore::instance().loadSettings();
            Logger::instance().setEnabled(true);
            Logger::instance().setDebugEnabled(true);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::ifstream in(logFilePath(), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(log.find("DEBUG [Settings] Saving settings "), std::string::npos) << log;
    unsetenv("MORVANTA_EXIT_TEST_ROOT");
    fs::remove_all(root);
}

} // namespace
