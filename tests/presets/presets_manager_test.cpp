// The presets manager over preset folders made in the test: what the visible list holds and in
// which order, new presets, deletion and the "Last Edits" entry.
#include "app/app_paths.h"
#include "app/logger.h"
#include "presets/presets_manager.h"
#include "tests/app/temp_data_root.h"
#include "tests/presets/test_catalog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using morvanta::Preset;

// Describes one preset to be written to disk. The film id and the switch are separate, so a preset
// can name a film while its film part is off.
struct PresetFile {
    std::string folder; // "imported", "user" or "branded"
    std::string name;
    std::string caption;
    // Unix seconds as text; empty for a preset without a date.
    std::string time;
    std::string film = "film-a";
    bool filmOn = true;
};

// Fixture with two films of different types, a branded folder of its own, and the settings and UI
// state that a manager needs. Each test builds its PresetsManager itself, usually after adding
// files, so that the manager finds them when it is constructed.
class Presets : public morvanta::test::TempDataRoot {
protected:
    void SetUp() override {
        TempDataRoot::SetUp();
        m_catalog = std::make_unique<morvanta::test::TestCatalog>(m_root / "container");
        m_catalog->films["film-a"] = {"Film A", "Color Negative"};
        m_catalog->films["film-b"] = {"Film B", "Black & White"};
        m_branded = (m_root / "branded").string();
        fs::create_directories(m_branded);
        // The UI state manager is built on the store, so the store has to exist first.
        m_store = std::make_unique<SettingsStore>();
        m_ui = std::make_unique<UIStateManager>(*m_store);
    }
    void TearDown() override {
        // Taken down in reverse order, the UI state manager before the store it was given.
        m_ui.reset();
        m_store.reset();
        TempDataRoot::TearDown();
    }

    std::string folder(const std::string& name) {
        // Any name other than "imported" and "user" leads to the branded folder, a misspelt one
        // included.
        return name == "imported" ? importedPresetsDirPath()
               : name == "user"   ? userPresetsDirPath()
                                  : m_branded;
    }

    void add(const PresetFile& file) {
        Preset preset;
        preset.caption = file.caption;
        preset.time = file.time;
        preset.state.film.enabled = file.filmOn;
        preset.state.film.profile.id = file.film;
        // ASSERT leaves only this helper; the calling test is marked as failed but runs on.
        ASSERT_TRUE(preset.save(folder(file.folder) + "/" + file.name, *m_catalog));
    }

    static std::vector<std::string> captions(const PresetsState& list) {
        std::vector<std::string> out;
        for (const auto& preset : list) {
            out.push_back(preset.caption);
        }
        return out;
    }

    std::unique_ptr<morvanta::test::TestCatalog> m_catalog;
    std::string m_branded;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<UIStateManager> m_ui;
};

// The two built-in entries in their usual order. The second bears this caption as long as no last
// state has been taken over.
const std::vector<std::string> kFixed{"Original", "Last Edits (Original)"};

std::vector<std::string> withFixed(std::vector<std::string> rest) {
    rest.insert(rest.begin(), kFixed.begin(), kFixed.end());
    return rest;
}

// Each row fills the folders, filters once and compares captions in order. Names sort by byte
// value, so "Zeta" (Z is 0x5A) comes before "alpha" (a is 0x61). The date keys run against their
// names: date_ascending puts 1700000000 before 1600000000, and a preset without a time comes last
// there. Under the name and date sorts the built-in entries lead the list, while an unknown sort
// leaves them at the end.
TEST_F(Presets, TheVisibleListByCategoryFilmAndSort) {
    const struct {
        const char* name;
        std::vector<PresetFile> files;
        std::vector<std::string> favourites; // file names
        // Keys as the manager takes them. For the film, an empty string and "All Films" filter
        // nothing, "No Film" goes by the film switch, and a film type needs the switch on and a
        // film known to the catalog.
        std::string category, sort, film;
        std::vector<std::string> expected;
        // False hides both built-in entries.
        bool fixedInList = true;
    } rows[] = {
        {"empty folders", {}, {}, "branded_presets", "name_ascending", "", kFixed},
        {"an unknown sort keeps the load order: imported, user, shipped",
         {{"branded", "b.mvpreset", "shipped", "1"},
          {"user", "u.mvpreset", "mine", "2"},
          {"imported", "i.mvpreset", "imported", "3"}},
         {"b.mvpreset", "u.mvpreset", "i.mvpreset"},
         "favorite_presets",
         "no such sort",
         "",
         {"imported", "mine", "shipped", "Original", "Last Edits (Original)"}},
        {"names compare byte by byte",
         {{"user", "1.mvpreset", "alpha", "1"}, {"user", "2.mvpreset", "Zeta", "2"}},
         {},
         "my_presets",
         "name_ascending",
         "",
         withFixed({"Zeta", "alpha"})},
        {"a preset captioned Original goes first too",
         {{"user", "1.mvpreset", "a", "1"},
          {"user", "2.mvpreset", "Original", "2"},
          {"user", "3.mvpreset", "b", "3"}},
         {},
         "my_presets",
         "name_descending",
         "",
         {"Original", "Original", "Last Edits (Original)", "b", "a"}},
        {"Newer First puts the newest first",
         {{"user", "1.mvpreset", "old", "1600000000"},
          {"user", "2.mvpreset", "new", "1700000000"},
          {"user", "3.mvpreset", "undated", ""}},
         {},
         "my_presets",
         "date_ascending",
         "",
         withFixed({"new", "old", "undated"})},
        {"Older First puts the oldest first",
         {{"user", "1.mvpreset", "new", "1700000000"}, {"user", "2.mvpreset", "old", "1600000000"}},
         {},
         "my_presets",
         "date_descending",
         "",
         withFixed({"old", "new"})},
        {"No Film keeps what has the film part off, even with an id",
         {{"imported", "1.mvpreset", "off", "1", "film-a", false},
          {"imported", "2.mvpreset", "no id", "2", ""},
          {"imported", "3.mvpreset", "on", "3"}},
         {},
         "imported_presets",
         "name_ascending",
         "No Film",
         withFixed({"no id", "off"})},
        {"a film type keeps its films only",
         {{"branded", "1.mvpreset", "negative", "1", "film-a"},
          {"branded", "2.mvpreset", "bw", "2", "film-b"},
          {"branded", "3.mvpreset", "negative off", "3", "film-a", false},
          {"branded", "4.mvpreset", "unknown film", "4", "film-z"}},
         {},
         "branded_presets",
         "name_ascending",
         "Color Negative",
         withFixed({"negative"})},
        {"All Films filters nothing",
         {{"branded", "1.mvpreset", "a", "1", "film-a"}, {"branded", "2.mvpreset", "b", "2", ""}},
         {},
         "branded_presets",
         "name_ascending",
         "All Films",
         withFixed({"a", "b"})},
        {"original.mvpreset in any case and broken files are skipped",
         {{"user", "ORIGINAL.MVPRESET", "skipped", "1"}, {"user", "ok.mvpreset", "ok", "2"}},
         {},
         "my_presets",
         "name_ascending",
         "",
         withFixed({"ok"})},
        {"the built-in entries follow the list settings",
         {{"user", "1.mvpreset", "a", "1"}},
         {},
         "my_presets",
         "name_ascending",
         "",
         {"a"},
         false},
        {"an unknown category shows the built-in entries only",
         {{"user", "1.mvpreset", "a", "1"}},
         {},
         "gone",
         "name_ascending",
         "",
         kFixed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from empty folders, so no preset of the previous row can slip into the
        // list.
        fs::remove_all(presetsDirPath());
        fs::remove_all(m_branded);
        fs::create_directories(m_branded);
        for (const auto& file : row.files) {
            add(file);
        }
        // Valid JSON whose preset is a number, present in every row. It must neither appear in a
        // list nor stop the other files from loading.
        write(userPresetsDirPath() + "/broken.mvpreset", "{\"preset\": 1}");
        m_store->favorites().presets.clear();
        for (const auto& name : row.favourites) {
            // Favourites are stored by full path, but the rows give only names. Each name is
            // entered for all three folders, and the paths without a file match nothing.
            for (const char* where : {"imported", "user", "branded"}) {
                m_store->favorites().presets.insert(folder(where) + "/" + name);
            }
        }
        m_store->settings().ui.settings.originalInList = row.fixedInList;
        m_store->settings().ui.settings.lastEditsInList = row.fixedInList;
        // Built only now, since the files, favourites and list settings of the row must be in
        // place before the presets are loaded.
        PresetsManager manager(*m_ui, *m_catalog, m_branded);
        std::vector<std::string> emitted;
        auto subscription = manager.filteredObservable().subscribe(
            [&](const PresetsState& list) { emitted = captions(list); });
        // One filter call has three results that must agree: the returned list, the one sent to
        // subscribers and the one kept for later queries.
        EXPECT_EQ(captions(manager.filter(row.category, row.sort, row.film)), row.expected);
        EXPECT_EQ(emitted, row.expected);
        EXPECT_EQ(captions(manager.get_filtered_presets()), row.expected);
        // Ends the callback before the vector it writes to goes out of scope.
        subscription.dispose();
    }
}

// One such file once ended every start-up that scanned its folder.
TEST_F(Presets, APresetNestedTooDeepIsSkippedAndTheRestOfItsFolderLoads) {
    add({"user", "ok.mvpreset", "ok", "1"});
    write(userPresetsDirPath() + "/deep.mvpreset",
          "{\"preset\": {\"cereal_class_version\": 1, \"state\": " + std::string(300000, '[') +
              std::string(300000, ']') + "}}");
    // Constructing the manager scans the folder, so this line already has to survive the deep
    // file.
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    EXPECT_EQ(captions(manager.filter("my_presets", "name_ascending", "")), withFixed({"ok"}));
}

TEST_F(Presets, AUiStatePublicationRefilters) {
    add({"user", "1.mvpreset", "mine", "1"});
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    std::vector<std::vector<std::string>> emitted;
    auto subscription = manager.filteredObservable().subscribe(
        [&](const PresetsState& list) { emitted.push_back(captions(list)); });
    auto& selection = m_store->settings().ui.editor.selection;
    // Changing the stored selection sends nothing by itself; the lists are filtered again when the
    // UI state is published.
    selection.presetCategory = "my_presets";
    selection.presetSorting = "name_ascending";
    m_ui->publishUiState();
    selection.filmFilter = "Black & White";
    m_ui->publishUiState();
    // Exactly two lists for two publications, so subscribing alone delivers none. The second has
    // only the built-in entries, because "mine" uses film-a, a Color Negative film.
    EXPECT_EQ(emitted, (std::vector<std::vector<std::string>>{withFixed({"mine"}), kFixed}));
    subscription.dispose();
}

TEST_F(Presets, NewPresetsGetTheirOwnFilesAndOnlyIntoTheirFolders) {
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    Preset branded;
    branded.caption = "x";
    branded.category = PresetsManager::kBranded;
    // The branded category takes no new presets; the call returns false and leaves no file behind.
    EXPECT_FALSE(manager.save_new_preset(branded));
    EXPECT_TRUE(fs::is_empty(m_branded));

    // One caption twice within a second: the second never replaces the first.
    Preset first, second;
    first.caption = second.caption = "Same";
    first.category = second.category = PresetsManager::kMine;
    // The creator is the one difference between the two, so it shows later which preset a file
    // holds.
    second.creator = "second";
    ASSERT_TRUE(manager.save_new_preset(first));
    ASSERT_TRUE(manager.save_new_preset(second));
    // Saving fills in the id, which is the path of the new file, and the time.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(fs::path(first.id).parent_path(), fs::path(userPresetsDirPath()));
    // Unix seconds have ten digits.
    EXPECT_EQ(first.time.size(), 10u);
    Preset reread;
    ASSERT_TRUE(reread.load(first.id, *m_catalog));
    // An empty creator proves that the first file still holds the first preset.
    EXPECT_EQ(reread.creator, "");
    ASSERT_TRUE(reread.load(second.id, *m_catalog));
    EXPECT_EQ(reread.creator, "second");
    EXPECT_TRUE(manager.find_preset(first.id));
    EXPECT_TRUE(manager.find_preset(second.id));
    EXPECT_TRUE(manager.is_deletable(first.id));
}

TEST_F(Presets, DeletingReportsByItsCodeAndAlwaysPublishes) {
    add({"user", "1.mvpreset", "mine", "1"});
    add({"branded", "2.mvpreset", "shipped", "2"});
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    // Done before subscribing, so this filtering does not count among the emissions below.
    manager.filter("my_presets", "name_ascending", "");
    int emissions = 0;
    auto subscription =
        manager.filteredObservable().subscribe([&](const PresetsState&) { ++emissions; });
    const std::string mine = userPresetsDirPath() + "/1.mvpreset";
    const std::string shipped = m_branded + "/2.mvpreset";
    EXPECT_FALSE(manager.is_deletable(shipped));
    // Editable and deletable are separate answers: a shipped preset may be edited but not deleted,
    // while the first user file may go.
    EXPECT_TRUE(manager.is_editable(shipped));
    EXPECT_FALSE(manager.is_deletable(PresetsManager::kOriginalId));
    EXPECT_FALSE(manager.is_editable(PresetsManager::kLastEditsId));

    // 1 reports that there was nothing to delete, and both lists keep their size.
    EXPECT_EQ(manager.delete_preset(userPresetsDirPath() + "/none.mvpreset"), 1);
    // Two files and two built-in entries. The filtered list below lacks the shipped preset and so
    // has three.
    EXPECT_EQ(manager.get_all_presets().size(), 4u);
    EXPECT_EQ(manager.get_filtered_presets().size(), 3u);
    EXPECT_EQ(manager.delete_preset(mine), 0);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(manager.find_preset(mine));
    EXPECT_EQ(captions(manager.get_filtered_presets()), kFixed);
    // One for the failed deletion and one for the successful one.
    EXPECT_EQ(emissions, 2);
    subscription.dispose();
}

TEST_F(Presets, LastEditsFollowsTheLastStateOnceAnImageOpens) {
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    morvanta::rx::PublishSubject<int> loadStarted;
    manager.observe_load_started(loadStarted.observable());
    // Until an image load starts, "Last Edits" stands for the original as well.
    EXPECT_TRUE(manager.is_original_preset(PresetsManager::kLastEditsId));
    EXPECT_TRUE(manager.is_original_preset(PresetsManager::kOriginalId));

    Preset last(m_catalog->default_state());
    last.state.film.enabled = true;
    last.state.film.profile.id = "film-b";
    // The file must be written before the event, because the manager reads the last state when the
    // load starts.
    ASSERT_TRUE(last.save(lastStatePresetPath(), *m_catalog));
    loadStarted.on_next(0);
    const auto entry = manager.find_preset(PresetsManager::kLastEditsId);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->caption, "Last Edits");
    // The creator field of this entry carries the film's caption, here found in the catalog from
    // film-b.
    EXPECT_EQ(entry->creator, "Film B");
    EXPECT_EQ(entry->state.film.profile.id, "film-b");
    EXPECT_FALSE(manager.is_original_preset(PresetsManager::kLastEditsId));

    // The id stays film-b; the switch alone must turn the label into "No Film".
    last.state.film.enabled = false;
    ASSERT_TRUE(last.save(lastStatePresetPath(), *m_catalog));
    // Refreshes the entry directly, without another load event.
    manager.update_last_edits();
    EXPECT_EQ(manager.find_preset(PresetsManager::kLastEditsId)->creator, "No Film");
}

TEST_F(Presets, KeysByIndexAndTheirLabels) {
    PresetsManager manager(*m_ui, *m_catalog, m_branded);
    // The key says ascending but its label is "Newer First"; saved settings hold the key, so the
    // two must be kept as a pair.
    EXPECT_EQ(manager.sort_mode_at(2), "date_ascending");
    EXPECT_EQ(manager.sort_modes()[2].second, "Newer First");
    EXPECT_EQ(manager.category_index("my_presets"), 2);
    // An unknown key gives -1, while an index out of range gives an empty key and an error in the
    // log.
    EXPECT_EQ(manager.sort_mode_index("gone"), -1);
    // The messages are checked through standard output, so logging is switched on for these calls
    // and off again afterwards.
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.sort_mode_at(4), "");
    EXPECT_EQ(manager.sort_mode_at(-1), "");
    EXPECT_EQ(manager.category_at(4), "");
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    // Only part of the line is compared, which leaves whatever the logger puts around it free to
    // change.
    EXPECT_NE(printed.find("*ERROR* [Preset Mgr] Sort Index is invalid 4 "), std::string::npos);
    EXPECT_NE(printed.find("*ERROR* [Preset Mgr] Sort Index is invalid -1 "), std::string::npos);
    EXPECT_NE(printed.find("*ERROR* [Preset Mgr] Category Index is invalid 4 "), std::string::npos);
}

// The presets the program ships, from where the program finds them (beside the executable).
TEST_F(Presets, TheShippedPresetsReadAsBranded) {
    // Qt keeps references to argc and argv, so both must outlive the application object.
    int argc = 1;
    char name[] = "presets_tests";
    char* argv[] = {name, nullptr};
    // Qt can name the folder of the executable only while an application object exists, so it is
    // made before the manager.
    QCoreApplication app(argc, argv);
    // No folder is passed, so the manager looks for the shipped presets in its default place.
    PresetsManager manager(*m_ui, *m_catalog);
    const auto visible = manager.filter("branded_presets", "name_ascending", "");
    EXPECT_EQ(captions(visible),
              withFixed({"Heavy Grain", "Night Glow", "Quiet Frame", "Soft Daylight"}));
    for (const auto& preset : visible) {
        // The list also holds the two built-in entries, to which these checks do not apply.
        if (preset.category == PresetsManager::kBranded) {
            EXPECT_EQ(preset.creator, "MorvantaDesk");
            EXPECT_TRUE(preset.state.film.enabled);
        }
    }
}

} // namespace
