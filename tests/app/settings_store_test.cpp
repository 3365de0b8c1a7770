// The settings store and its files: round trips, older class versions, damaged files (never
// lost, never fatal) and atomic writes.
#include "app/app_paths.h"
#include "app/logger.h"
#include "app/settings_store.h"
#include "platform/data_paths.h"
#include "tests/app/temp_data_root.h"
#include "tests/support/no_room_for_a_temporary.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using SettingsFiles = morvanta::test::TempDataRoot;

// A settings file with a value other than the default in every member, every key of every
// version present; the class versions of "system", "ui/settings" and "ui/editor" are given.
struct FileVersions {
    // Version 2 brings "prefer 8 bit processing", 3 "default raw processor", 4 "enable debug log",
    // 5 the texture cache and the profile package key, 6 the render cache. The three defaults here
    // are the versions the store itself writes.
    int system = 6;
    // Version 2 brings "last edits in list", version 3 "original in list".
    int uiSettings = 3;
    // Version 2 brings the "crop" record with its grid.
    int editor = 2;
};

// Splices the three numbers into otherwise fixed text, so a file of system version 4 still carries
// "texture cache megabytes": 64, which a reader must then ignore. Other tests search this text for
// exact fragments, so its spelling and spacing matter, and a value changed here has to change in
// fileSettings() too.
std::string settingsText(FileVersions v = {}) {
    return R"({"morvanta preferences": {"cereal_class_version": 1,
      "ui": {"cereal_class_version": 1,
        "editor": {"cereal_class_version": )" +
           std::to_string(v.editor) + R"(,
          "selection": {"cereal_class_version": 1, "preset sorting": "Newer First",
                        "preset category": "bw"},
          "panels": {"cereal_class_version": 1, "function": "", "tools": "", "filmstrip": false,
                     "histogram": false, "status bar": false, "utility panel height": 200,
                     "inspector panel width": 333},
          "tools": {"cereal_class_version": 1,
                    "open": [{"key": "Print Tool", "value": false}, {"key": "Zed", "value": true}],
                    "large thumbnails": true},
          "crop": {"cereal_class_version": 1, "grid": 3}},
        "settings": {"cereal_class_version": )" +
           std::to_string(v.uiSettings) + R"(, "clipping": true, "tooltips": false,
                     "last edits in list": false, "original in list": false},
        "window": {"cereal_class_version": 1, "x": -20, "y": 30, "w": 800, "h": 600,
                   "screen": 1}},
      "system": {"cereal_class_version": )" +
           std::to_string(v.system) + R"(,
        "enable log": false, "device id": "Vendor: Device", "prefer shared memory": false,
        "undo save interval ms": 500, "undo max history size": 20, "undo enabled": false,
        "check for updates automatically": false, "check for beta updates": true,
        "last update check time": 1700000000000, "prefer 16 bit processing": true,
        "native iphone": false, "native raw": false, "show waveform": 2,
        "prefer 8 bit processing": true, "default raw processor": "other",
        "enable debug log": true, "texture cache megabytes": 64,
        "render cache megabytes": 256,
        "profile package key": "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF"},
      "last": {"cereal_class_version": 1, "preset export dir": "/p", "image export dir": "/i",
               "preset creator namer": "Ann"}}})";
}

// What settingsText() holds, as records.
Settings fileSettings() {
    // Starts from the defaults, so a member left out below is expected at its default.
    Settings s;
    auto& editor = s.ui.editor;
    editor.selection.presetSorting = "Newer First";
    editor.selection.presetCategory = "bw";
    // An empty name is a value of its own here; the default is "Function Presets", so a reader
    // that took empty for absent would be noticed.
    editor.panels.function = "";
    editor.panels.tools = "";
    editor.panels.filmstrip = editor.panels.histogram = editor.panels.statusBar = false;
    editor.panels.utilityPanelHeight = 200;
    editor.panels.inspectorPanelWidth = 333;
    editor.tools.open = {{"Print Tool", false}, {"Zed", true}};
    editor.tools.largeThumbnails = true;
    editor.crop.grid = 3;
    // Filled by position: clipping, tooltips, last edits in list, original in list. Each is the
    // opposite of its default.
    s.ui.settings = {true, false, false, false};
    // By position x, y, w, h and screen. The negative x is a real position, unlike the -1 that all
    // five have by default.
    s.ui.window = {-20, 30, 800, 600, 1};
    auto& system = s.system;
    system.enableLog = false; // keeps the log quiet
    system.deviceId = "Vendor: Device";
    system.preferSharedMemory = false;
    system.undoSaveIntervalMs = 500;
    system.undoMaxHistorySize = 20;
    system.undoEnabled = false;
    system.checkForUpdatesAutomatically = false;
    system.checkForBetaUpdates = true;
    // Larger than 2147483647, so it is lost if any step passes it through a 32-bit int.
    system.lastUpdateCheckTime = 1700000000000;
    system.prefer16BitProcessing = true;
    system.nativeIphone = false;
    system.nativeRaw = false;
    system.showWaveform = 2;
    system.prefer8BitProcessing = true;
    system.defaultRawProcessor = "other";
    system.enableDebugLog = true;
    system.textureCacheMegabytes = 64;
    system.renderCacheMegabytes = 256;
    // Upper and lower case are mixed as in the file, because the text has to come back unchanged.
    system.profilePackageKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    s.last = {"/p", "/i", "Ann"};
    return s;
}

// Both switches belong to the process-wide logger and not to a store, so they would outlast the
// test. Tests call this after loading a file whose settings turn the debug log on.
void quietLogger() {
    Logger::instance().setEnabled(false);
    Logger::instance().setDebugEnabled(false);
}

TEST_F(SettingsFiles, FirstStartHasDefaultsAndTheFirstSaveMakesThreeWellFormedFiles) {
    SettingsStore store;
    // A missing file has a code of its own, apart from success and from damage, and leaves the
    // defaults standing.
    EXPECT_EQ(store.loadSettings().code, ErrorCode::not_found);
    EXPECT_EQ(store.loadLifecycle().code, ErrorCode::not_found);
    EXPECT_EQ(store.loadFavorites().code, ErrorCode::not_found);
    EXPECT_EQ(store.settings(), Settings{});
    // Nothing was there to rescue, so no copy is set aside.
    EXPECT_FALSE(fs::exists(settingsFilePath() + ".corrupt"));

    ASSERT_TRUE(store.saveAll());
    int files = 0;
    // Counts whatever regular files lie beside the settings file, so a temporary left behind by a
    // save would make it more than three.
    for (const auto& entry : fs::directory_iterator(fs::path(settingsFilePath()).parent_path())) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 3);

    // The keys in their order, the class version in the first object of each type, the tool
    // map as key/value pairs in byte order.
    const auto golden = nlohmann::ordered_json::parse(R"({"morvanta preferences": {
      "cereal_class_version": 1,
      "ui": {"cereal_class_version": 1,
        "editor": {"cereal_class_version": 2,
          "selection": {"cereal_class_version": 1, "preset sorting": "", "preset category": ""},
          "panels": {"cereal_class_version": 1, "function": "Function Presets", "tools": "Tools",
                     "filmstrip": true, "histogram": true, "status bar": true,
                     "utility panel height": 117, "inspector panel width": 300},
          "tools": {"cereal_class_version": 1, "open": [
              {"key": "Bloom Tool", "value": true}, {"key": "Color Head Tool", "value": true},
              {"key": "Expand Tool", "value": true},
              {"key": "Film Compression Tool", "value": true},
              {"key": "Film Damage Tool", "value": true},
              {"key": "Film Developer Tool", "value": true},
              {"key": "Film Grain Tool", "value": true},
              {"key": "Film Profiles Tool", "value": true},
              {"key": "Folder List Tool", "value": true}, {"key": "Halation Tool", "value": true},
              {"key": "Output Tool", "value": true}, {"key": "Presets Tool", "value": true},
              {"key": "Print Tool", "value": true}, {"key": "Source Tool", "value": true},
              {"key": "Vignette Tool", "value": true}],
            "large thumbnails": false},
          "crop": {"cereal_class_version": 1, "grid": 0}},
        "settings": {"cereal_class_version": 3, "clipping": false, "tooltips": true,
                     "last edits in list": true, "original in list": true},
        "window": {"cereal_class_version": 1, "x": -1, "y": -1, "w": -1, "h": -1, "screen": -1}},
      "system": {"cereal_class_version": 6, "enable log": false, "device id": "",
        "prefer shared memory": true, "undo save interval ms": 1000,
        "undo max history size": 100, "undo enabled": true,
        "check for updates automatically": true, "check for beta updates": false,
        "last update check time": 0, "prefer 16 bit processing": false, "native iphone": true,
        "native raw": true, "show waveform": 0, "prefer 8 bit processing": false,
        "default raw processor": "mv", "enable debug log": false,
        "texture cache megabytes": 512, "profile package key": ")" +
                                                      builtInProfilePackageKeyText() +
                                                      R"(", "render cache megabytes": 1024},
      "last": {"cereal_class_version": 1, "preset export dir": "", "image export dir": "",
               "preset creator namer": ""}}})");
    const std::string text = read(settingsFilePath());
    // ordered_json keeps its members in sequence and compares them that way, so a key that moved
    // fails here as well as a wrong value.
    EXPECT_EQ(nlohmann::ordered_json::parse(text), golden);
    // Parsing drops the white space, so the four-space indent is checked on the raw start of the
    // text.
    EXPECT_EQ(text.rfind("{\n    \"morvanta preferences\": {\n        \"cereal_class_version\": 1,"
                         "\n        \"ui\": {\n            \"cereal_class_version\": 1,\n",
                         0),
              0u)
        << text;
    // Compared byte for byte, which also fixes that no newline follows the last brace.
    EXPECT_EQ(read(lifecycleFilePath()), R"({
    "morvanta lifecycle": {
        "cereal_class_version": 1,
        "version number": "",
        "version suffix": ""
    }
})");
    // Empty sets are written as empty arrays; the keys do not disappear.
    EXPECT_EQ(read(favoritesFilePath()), R"({
    "favorites": {
        "cereal_class_version": 1,
        "film profiles": [],
        "presets": []
    }
})");
}

TEST_F(SettingsFiles, EveryValueRoundTripsAndTransientMembersStartAtTheirDefaults) {
    Settings changed = fileSettings();
    // Quotes need escaping in JSON and the last letter is outside ASCII, so both the escaping and
    // the encoding have to survive the trip.
    changed.system.defaultRawProcessor = "x \"quoted\" ü";
    changed.system.enableDebugLog = false;
    {
        SettingsStore store;
        // Needed although it finds nothing: a store that never tried to read a file does not write
        // that file when it is destroyed.
        store.loadAll(); // no files yet
        store.settings() = changed;
        auto& editor = store.settings().ui.editor;
        // From here to thumbnailLayoutChanged the members have no key in the file. They are set in
        // the store but not in `changed`, so the comparison after rereading expects them back at
        // their defaults.
        editor.selection.selectedPresetId = "id";
        editor.selection.filmFilter = "film";
        editor.panels.lastFunction = "";
        editor.tools.sourceLocked = editor.tools.filmDamageLocked = true;
        editor.tools.overscanLocked = true;
        editor.editorMode = 3;
        editor.preview = false;
        editor.compareOriginal = true;
        editor.zoomMode = 3;
        editor.zoomModeChanged = editor.presetsChanged = true;
        editor.thumbnailSizeChanged = editor.thumbnailLayoutChanged = true;
        // Given out of order; they come back as a set, so the order of insertion carries no
        // meaning.
        store.favorites().presets = {"b", "a"};
        store.favorites().filmProfiles = {"f"};
        store.lifecycle() = {"1.2", "beta"};
    } // saved by the destructor

    // A second store, so that what is compared can come only from the files.
    SettingsStore reread;
    EXPECT_EQ(reread.loadSettings().code.value(), 0);
    EXPECT_EQ(reread.loadLifecycle().code.value(), 0);
    EXPECT_EQ(reread.loadFavorites().code.value(), 0);
    EXPECT_EQ(reread.settings(), changed);
    EXPECT_EQ(reread.favorites().presets, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(reread.favorites().filmProfiles, (std::set<std::string>{"f"}));
    EXPECT_EQ(reread.lifecycle(), (Lifecycle{"1.2", "beta"}));
    // Clipping is off by default and on in fileSettings(), so this answer follows the loaded
    // value.
    EXPECT_TRUE(reread.renderClipping());
}

// Every file here holds all keys with values other than the defaults. A key newer than its
// record's class version must therefore be passed over even though it is present: with editor
// version 1 the grid stays 0 while the file says 3.
TEST_F(SettingsFiles, OlderClassVersionsKeepTheDefaultsOfLaterKeys) {
    const struct {
        // In the order system, ui settings, editor; one of them is varied at a time.
        FileVersions versions;
        bool prefer8Bit;
        const char* rawProcessor;
        bool debugLog;
        int textureCache;
        bool lastEditsInList;
        bool originalInList;
        int grid;
        // Whether the profile package key is the file's. It is false for system versions 1 to 4,
        // where the built-in text is expected instead.
        bool fileKey = true;
        // Left at the default by the rows below system version 6; from 6 on the file's 256 counts.
        int renderCache = SystemSettings::kDefaultRenderCacheMegabytes;
    } rows[] = {
        {{1, 3, 2}, false, "mv", false, 512, false, false, 3, false},
        {{2, 3, 2}, true, "mv", false, 512, false, false, 3, false},
        {{3, 3, 2}, true, "other", false, 512, false, false, 3, false},
        {{4, 3, 2}, true, "other", true, 512, false, false, 3, false},
        {{5, 3, 2}, true, "other", true, 64, false, false, 3},
        {{6, 3, 2}, true, "other", true, 64, false, false, 3, true, 256},
        // Newer: read as the newest known.
        {{9, 3, 2}, true, "other", true, 64, false, false, 3, true, 256},
        {{5, 1, 2}, true, "other", true, 64, true, true, 3},
        {{5, 2, 2}, true, "other", true, 64, false, true, 3},
        {{5, 3, 1}, true, "other", true, 64, false, false, 0},
    };
    for (const auto& row : rows) {
        const auto& v = row.versions;
        SCOPED_TRACE(testing::Message() << "system " << v.system << ", ui settings " << v.uiSettings
                                        << ", editor " << v.editor);
        // The previous row's store saved its own values when it was destroyed, so each row puts
        // its text down anew.
        write(settingsFilePath(), settingsText(v));
        SettingsStore store;
        // Neither an older nor a newer class version counts as an error: version 9 loads with code
        // 0 like the rest.
        EXPECT_EQ(store.loadSettings().code.value(), 0);
        quietLogger();
        // Begins with everything the file holds; the lines below put back what this version may
        // not read.
        Settings expected = fileSettings();
        expected.system.prefer8BitProcessing = row.prefer8Bit;
        expected.system.defaultRawProcessor = row.rawProcessor;
        expected.system.enableDebugLog = row.debugLog;
        expected.system.textureCacheMegabytes = row.textureCache;
        expected.system.renderCacheMegabytes = row.renderCache;
        expected.ui.settings.lastEditsInList = row.lastEditsInList;
        expected.ui.settings.originalInList = row.originalInList;
        expected.ui.editor.crop.grid = row.grid;
        if (!row.fileKey) {
            expected.system.profilePackageKey = builtInProfilePackageKeyText();
        }
        EXPECT_EQ(store.settings(), expected);
    }
}

// Each row spoils one member; every other member keeps the file's value, now and after the
// next save.
TEST_F(SettingsFiles, OneUnreadableMemberLosesOnlyItself) {
    const struct {
        const char* fault;
        // Must occur literally in settingsText(), where its first occurrence is replaced by `to`.
        const char* from;
        const char* to;
        std::function<void(Settings&)> lost; // resets the spoilt member to its default
    } rows[] = {
        {"missing", R"("undo enabled": false,)", "",
         [](Settings& s) { s.system.undoEnabled = true; }},
        {"wrong type", R"("tooltips": false)", R"("tooltips": "no")",
         [](Settings& s) { s.ui.settings.tooltips = true; }},
        {"out of range", R"("undo max history size": 20)", R"("undo max history size": 1e12)",
         [](Settings& s) { s.system.undoMaxHistorySize = 100; }},
        {"text for a number", R"("h": 600)", R"("h": "600")",
         [](Settings& s) { s.ui.window.h = -1; }},
        {"map not an array", R"("open": [{"key": "Print Tool", "value": false}, )",
         R"("open": {"x": 1}, "unused": [)",
         [](Settings& s) { s.ui.editor.tools.open = UIState::Editor::Tools::defaultOpen(); }},
        {"map entry of the wrong type", R"({"key": "Zed", "value": true})",
         R"({"key": "Zed", "value": 7})",
         [](Settings& s) { s.ui.editor.tools.open = UIState::Editor::Tools::defaultOpen(); }},
        {"record not an object", R"("crop": {"cereal_class_version": 1, "grid": 3})",
         R"("crop": 3)", [](Settings& s) { s.ui.editor.crop.grid = 0; }},
        {"class version not a number", R"("settings": {"cereal_class_version": 3,)",
         R"("settings": {"cereal_class_version": "3",)", [](Settings&) {}},
    };
    // One unusable map entry costs the whole map: "Zed" with the value 7 brings back the default
    // tool list, "Print Tool" included. A history size of 1e12 does not fit and becomes 100, while
    // the save interval beside it stays 500.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        std::string text = settingsText();
        const auto at = text.find(row.from);
        // Stops here if settingsText() has changed its wording; replace() with npos as its
        // position would throw.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(row.from), row.to);
        write(settingsFilePath(), text);
        // Removes the copy made for the previous row, so the one found below belongs to this row.
        fs::remove(settingsFilePath() + ".corrupt");

        Settings expected = fileSettings();
        // Does nothing for the row with the class version in quotes: that record keeps all its
        // values, and the load still reports an error.
        row.lost(expected);
        {
            SettingsStore store;
            // The load reports the fault and yet delivers what could be read; a caller must not
            // take an error for an empty result.
            EXPECT_NE(store.loadSettings().code.value(), 0);
            quietLogger();
            EXPECT_EQ(store.settings(), expected);
        } // the save at exit writes what was read
        // The copy holds the spoilt text byte for byte, so the lost value can still be found by
        // hand.
        EXPECT_EQ(read(settingsFilePath() + ".corrupt"), text);
        SettingsStore reread;
        // The save wrote the default in place of the spoilt value, so the fault is reported once
        // and not at every start.
        EXPECT_EQ(reread.loadSettings().code.value(), 0);
        quietLogger();
        EXPECT_EQ(reread.settings(), expected);
    }
}

TEST_F(SettingsFiles, AFavouriteIsWrittenOnlyWhenItChanges) {
    SettingsStore store;
    // Saves by itself: the file is read two lines further down while the store is still alive.
    store.setFavoritePreset("a", true);
    EXPECT_TRUE(store.isFavoritePreset("a"));
    EXPECT_NE(read(favoritesFilePath()).find("\"a\""), std::string::npos);

    // With the file gone, any write would show by bringing it back, even one with the same
    // content.
    fs::remove(favoritesFilePath());
    store.setFavoritePreset("a", true);  // already one
    store.setFavoritePreset("b", false); // not one
    EXPECT_FALSE(fs::exists(favoritesFilePath()));

    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    // An empty name is refused with a log line, and neither the set nor the file is touched.
    store.setFavoritePreset("", true);
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    EXPECT_NE(printed.find("*ERROR* [Settings] Empty preset while setting favorite status"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(favoritesFilePath()));

    // Taking away a favourite is a change like adding one and is written at once, which the second
    // store confirms.
    store.setFavoritePreset("a", false);
    EXPECT_FALSE(store.isFavoritePreset("a"));
    SettingsStore reread;
    EXPECT_EQ(reread.loadFavorites().code.value(), 0);
    EXPECT_TRUE(reread.favorites().presets.empty());
}

TEST_F(SettingsFiles, AToolMissingFromTheOpenListCountsAsExpanded) {
    write(settingsFilePath(), settingsText()); // "open" holds "Print Tool" false, "Zed" true
    SettingsStore store;
    EXPECT_EQ(store.loadSettings().code.value(), 0);
    quietLogger();
    // The file's list replaces the default one of fifteen tools and is not merged with it, so two
    // entries remain.
    EXPECT_EQ(store.settings().ui.editor.tools.open.size(), 2u);
    EXPECT_FALSE(store.isToolOpen("Print Tool"));
    EXPECT_TRUE(store.isToolOpen("Zed"));
    // Not in the list, hence expanded; a tool the file has never heard of does not start folded.
    EXPECT_TRUE(store.isToolOpen("Bloom Tool"));

    store.setToolOpen("Bloom Tool", false); // saves
    SettingsStore reread;
    EXPECT_EQ(reread.loadSettings().code.value(), 0);
    quietLogger();
    EXPECT_FALSE(reread.isToolOpen("Bloom Tool"));
    // The two entries read from the file and the one just set: asking about "Bloom Tool" earlier
    // added nothing, and saving fills in no defaults.
    EXPECT_EQ(reread.settings().ui.editor.tools.open.size(), 3u);
}

TEST_F(SettingsFiles, ADamagedFileGivesDefaultsAndIsKeptAside) {
    const struct {
        const char* fault;
        // A std::string, not a pointer, since two of the rows are put together at run time.
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"not json", "device id = mine"},
        {"truncated", settingsText().substr(0, 120)},
        {"not an object", "[1, 2]"},
        {"no record", "{}"},
        {"wrong type", R"({"morvanta preferences": {"cereal_class_version": 1, "system": {
            "cereal_class_version": 4, "enable log": "yes"}}})"},
        {"number out of range", R"({"morvanta preferences": {"cereal_class_version": 1,
            "system": {"cereal_class_version": 6, "enable log": false, "device id": "",
            "prefer shared memory": true, "undo save interval ms": 99999999999}}})"},
        {"no class version", R"({"morvanta preferences": {"system": {}}})"},
        {"invalid utf-8", "{\"morvanta preferences\": \"\xff\xfe\"}"},
        // Its salvage once copied the member recursively, past the end of the stack.
        {"nested 300,000 deep", R"({"morvanta preferences": {"cereal_class_version": 1,
            "system": {"cereal_class_version": 4, "device id": )" +
                                    std::string(300000, '[') + std::string(300000, ']') + "}}}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        write(settingsFilePath(), row.text);
        // An earlier row's copy would otherwise be mistaken for this one's.
        fs::remove(settingsFilePath() + ".corrupt");
        {
            SettingsStore store;
            EXPECT_NE(store.loadSettings().code.value(), 0);
            // Holds also for the rows that parse as JSON: the system members they name have either
            // the default value or an unusable one. For instance 99999999999 does not fit an int,
            // so the undo interval stays 1000.
            EXPECT_EQ(store.settings().system, SystemSettings{});
        }
        // The store's save at exit replaced the file; the damaged one is still there.
        EXPECT_EQ(read(settingsFilePath() + ".corrupt"), row.text);
        // Reads the file that the first store left at its destruction, which has to be whole again
        // whatever the damage was.
        SettingsStore reread;
        EXPECT_EQ(reread.loadSettings().code.value(), 0);
    }
}

TEST_F(SettingsFiles, AStoreThatNeverReadTheFilesLeavesThemAtExit) {
    // Neither text is laid out the way the store writes, so even a save of the very same values
    // would change the bytes and be noticed.
    const std::string settings = settingsText();
    const std::string favorites =
        R"({"favorites": {"cereal_class_version": 1, "film profiles": [], "presets": ["p"]}})";
    write(settingsFilePath(), settings);
    write(favoritesFilePath(), favorites);
    {
        SettingsStore store;
        // Trying to read is what counts, not finding: this file is missing, yet the store now
        // writes it at exit. The other two were never asked for and would be overwritten with
        // defaults if they were saved as well.
        store.loadLifecycle(); // missing: written at exit
    }
    EXPECT_EQ(read(settingsFilePath()), settings);
    EXPECT_EQ(read(favoritesFilePath()), favorites);
    EXPECT_TRUE(fs::is_regular_file(lifecycleFilePath()));
}

TEST_F(SettingsFiles, AFailedWriteLeavesTheOldFileAndIsReported) {
    SettingsStore store;
    store.settings().system.deviceId = "old";
    // Has to succeed, as the rest compares against this file. It also shows that an explicit save
    // needs no load before it, unlike the one at exit.
    ASSERT_TRUE(store.saveSettings());
    const std::string before = read(settingsFilePath());

    store.settings().system.deviceId = "new";
    // The failure is checked in the log too, so the logger has to be on before the failing saves.
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    {
        // No temporary file can be opened.
        const morvanta::test::NoRoomForATemporary full(settingsFilePath());
        EXPECT_FALSE(store.saveSettings());
        // A failure of a single file makes the result of the whole save false.
        EXPECT_FALSE(store.saveAll());
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);

    // The file still says "old": a write that failed has neither emptied nor shortened it. The
    // obstacle ended with the block above, before this read and before the store is destroyed.
    EXPECT_EQ(read(settingsFilePath()), before);
    // The lower layer names the path it could not write, and the store adds its own line below, so
    // both have to be in the log.
    EXPECT_NE(printed.find("*ERROR* [Filesystem] atomicWriteText: cannot open temp file for: " +
                           settingsFilePath()),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("*ERROR* [Settings] Failed to save settings"), std::string::npos);
}

} // namespace
