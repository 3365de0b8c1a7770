// The command actions run through the command table over a recording host: what each one changes,
// asks, writes and tells the user.
#include "commands/command_actions.h"
#include "commands/command_ids.h"
#include "commands/command_manager.h"
#include "commands/hotkey_sheet.h"
#include "tests/commands/test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace {

namespace fs = std::filesystem;
using commands::CommandArgs;
using commands::CommandManager;
using morvanta::test::TestHost;

// Gives each test its own host, manager and temporary folder. A test sets the host's state and
// prepared answers, runs one command by id, and then reads what the host recorded: calls, dialogs,
// errors and edits.
class Actions : public ::testing::Test {
protected:
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders. The host gets its preset folder before the manager is built over it.
    Actions()
        : host(std::make_shared<TestHost>()) {
        morvanta::test::application();
        folder = fs::temp_directory_path() / ("actions-" + std::to_string(std::random_device{}()));
        // Creates the parent as well, so tests can write straight into `folder` without making it
        // first.
        fs::create_directories(folder / "saved");
        host->savedPresetFolder = (folder / "saved").string();
        manager = std::make_unique<CommandManager>(host);
    }
    // The body runs before the members are destroyed, so host and manager still exist while the
    // files are removed.
    ~Actions() override { fs::remove_all(folder); }

    // Runs the action at once, so a test can check the host on the next line without an event
    // loop. No state is published first, so the action runs although its command has not been
    // enabled. The id must be a registered one, because the lookup result is used unchecked.
    void run(const char* id, const CommandArgs& args = {}) {
        manager->findCommand(id)->runNow(args);
    }

    // A user preset in the host's list, written to its own file.
    morvanta::Preset& addPreset(const std::string& caption) {
        // Returns a reference into the host's list. Tests that need the preset for longer copy it,
        // so that their expected values do not change with the list.
        morvanta::Preset preset;
        preset.caption = caption;
        preset.category = "my_preset";
        // The list size makes the name unique within a test: the first preset becomes
        // "0-own.mvpreset", the second "1-own.mvpreset". The id is the full path, which is why
        // tests can load the file or check its existence through `preset.id`.
        preset.id = (folder / (std::to_string(host->presets.size()) + "-own.mvpreset")).string();
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(preset.save(preset.id, host->presetCatalog()));
        host->presets.push_back(preset);
        return host->presets.back();
    }

    // An edit that can be told from a default one: a known film id, a flipped grain flag and a
    // named raw processor. Tests compare against these to see what an action kept and what it
    // replaced.
    EditSettings someEdit() {
        EditSettings edit;
        edit.state.film.profile.id = "film-7";
        // Flipped instead of set to true, so it differs from a default state whichever value the
        // default has.
        edit.state.grain_options.enabled = !edit.state.grain_options.enabled;
        edit.rawProcessor = "mv";
        edit.level = CROP;
        return edit;
    }

    // Shared with the manager, so whatever a test changes here later is what the next command
    // sees.
    std::shared_ptr<TestHost> host;
    std::unique_ptr<CommandManager> manager;
    fs::path folder;
};

// Each forbidden character becomes one underscore, so the nine in the third case give nine
// underscores. An empty caption falls back to a fixed name, and spaces are kept.
TEST(ExportFileName, ReplacesWhatNoFileNameMayHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "a_b_c.mvpreset"},
        {"", "Morvanta Film Preset.mvpreset"},
        {"<>:\"/\\|?*", "_________.mvpreset"},
        {"Portra 400", "Portra 400.mvpreset"},
    };
    for (const auto& [caption, name] : cases) {
        EXPECT_EQ(commands::exportFileName(caption), name) << caption;
    }
}

// Comparing the whole call list, not just searching it, also catches a command that makes a second
// host call.
TEST_F(Actions, DirectCommandsReachTheHost) {
    const std::pair<const char*, const char*> cases[] = {
        {ck::editor::edit::Undo, "undo"},
        {ck::editor::edit::Redo, "redo"},
        {ck::global::ShowSettings, "preferences"},
        {ck::global::ShowHotkeys, "hotkeys"},
        {ck::global::ShowUpdateProfiles, "updater"},
        {ck::global::CheckForUpdates, "updateCheck"},
    };
    for (const auto& [id, call] : cases) {
        // The host keeps adding to this list, so without clearing it the second case would find
        // "undo" before "redo".
        host->calls.clear();
        run(id);
        EXPECT_EQ(host->calls, std::vector<std::string>{call}) << id;
    }
    run(ck::global::ShowQuickGuide);
    // The URL list was not cleared, so this also shows that none of the commands above opened a
    // page.
    EXPECT_EQ(host->urls, std::vector<std::string>{commands::kOnlineManualUrl});
}

// The sheet lists the registry's own commands, not another registry's.
TEST_F(Actions, TheShortcutSheetShowsThisRegistrysHotkeys) {
    run(ck::global::ShowHotkeys);
    EXPECT_EQ(host->hotkeyRows.size(), commands::buildHotkeySheetRows(manager->commands()).size());
    // The group count could match by chance with another registry, so a known command is looked up
    // among the rows too.
    const bool listsUndo = std::ranges::any_of(host->hotkeyRows, [](const auto& group) {
        return std::ranges::any_of(group.rows, [](const commands::HotkeySheetRow& row) {
            return row.id == ck::editor::edit::Undo;
        });
    });
    EXPECT_TRUE(listsUndo);
}

// Tested in both directions: a command outside the set that lacks an action fails, and so does one
// inside it that has one.
TEST_F(Actions, EveryCommandButTheControlOnesHasAnAction) {
    const std::set<std::string> without{ck::editor::view::FixedZoom, ck::editor::view::ShowPreview,
                                        ck::editor::tools::ArrowUp, ck::editor::tools::ArrowDown,
                                        ck::global::RemoveEditFocus};
    for (const auto& [id, command] : manager->commands()) {
        EXPECT_EQ(static_cast<bool>(command->descriptor().action), !without.contains(id)) << id;
    }
}

// The suffix is added unless the answer already ends with it, and the comparison is
// case-sensitive: "caps.MVPRESET" does not count as having it and becomes
// "caps.MVPRESET.mvpreset".
TEST_F(Actions, ExportWritesTheSelectedPresetWithTheSuffixRule) {
    const std::pair<std::string, std::string> answers[] = {
        {"plain", "plain.mvpreset"},
        {"kept.mvpreset", "kept.mvpreset"},
        {"caps.MVPRESET", "caps.MVPRESET.mvpreset"},
    };
    // The caption holds characters a file name may not, so the proposed name and the stored
    // caption have to differ.
    const morvanta::Preset preset = addPreset("a/b:c");
    host->selected = preset.id;
    // The remembered export folder is where the proposed path starts.
    host->last.presetExportDir = (folder / "out").string();
    fs::create_directories(folder / "out");
    for (const auto& [answer, written] : answers) {
        // Dialog paths accumulate; each round has to see just its own.
        host->fileDialogPaths.clear();
        host->fileAnswer = (folder / "out" / answer).string();
        run(ck::editor::tools::ExportPreset);
        EXPECT_EQ(host->fileDialogPaths,
                  std::vector<std::string>{(folder / "out" / "a_b_c.mvpreset").string()});
        morvanta::Preset read;
        ASSERT_TRUE(read.load((folder / "out" / written).string(), host->presetCatalog()))
            << answer;
        // Replacing characters affects the proposed file name alone. The caption inside the file
        // stays as the user typed it.
        EXPECT_EQ(read.caption, "a/b:c");
    }
    EXPECT_TRUE(host->errors.empty());
    // The preset itself stays where it was.
    EXPECT_EQ(host->findPreset(preset.id)->id, preset.id);
}

// A missing selection and an unknown id give the same error, and both stop the export before the
// file dialog opens.
TEST_F(Actions, ExportWithoutAPresetOrAnswer) {
    run(ck::editor::tools::ExportPreset);
    run(ck::editor::tools::ExportPreset, CommandArgs{"no-such-preset"});
    EXPECT_EQ(host->errors, std::vector<std::string>(2, "Error: Invalid Film Preset selected."));
    EXPECT_TRUE(host->fileDialogPaths.empty());

    // An argument wins over the selection; an empty answer writes nothing and remembers nothing.
    host->selected = "no-such-preset";
    // The selection still names an unknown preset, so reaching the dialog proves that the argument
    // was used. The empty caption leads to the fallback file name.
    const morvanta::Preset preset = addPreset("");
    run(ck::editor::tools::ExportPreset, CommandArgs{preset.id});
    ASSERT_EQ(host->fileDialogPaths.size(), 1u);
    EXPECT_EQ(fs::path(host->fileDialogPaths[0]).filename(), "Morvanta Film Preset.mvpreset");
    EXPECT_TRUE(host->last.presetExportDir.empty());
    // Still the two errors from the start: leaving the dialog without an answer is not reported.
    EXPECT_EQ(host->errors.size(), 2u);
}

// The target's parent folder does not exist. The action reports the failed write once and does not
// create the folder itself.
TEST_F(Actions, ExportToAnUnwritableFolderIsReported) {
    host->selected = addPreset("x").id;
    host->fileAnswer = (folder / "missing" / "x.mvpreset").string();
    run(ck::editor::tools::ExportPreset);
    EXPECT_EQ(host->errors.size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(Actions, ImportSavesAppliesAndSelects) {
    fs::create_directories(folder / "in");
    morvanta::Preset file;
    file.caption = "Imported";
    // A flipped flag lets the test recognise this file's state when it is applied.
    file.state.vignette_options.enabled = !file.state.vignette_options.enabled;
    // Saved as .json to show that the import does not depend on the .mvpreset suffix.
    ASSERT_TRUE(file.save((folder / "in" / "look.json").string(), host->presetCatalog()));
    host->edit = someEdit();
    host->fileAnswer = (folder / "in" / "look.json").string();

    run(ck::editor::tools::ImportPreset);

    ASSERT_EQ(host->presets.size(), 1u);
    const morvanta::Preset& stored = host->presets[0];
    // The stored category is singular, while the selection below uses the plural
    // "imported_presets". They are two separate strings, and mixing them up would break one of
    // these checks.
    EXPECT_EQ(stored.category, "imported_preset");
    EXPECT_EQ(stored.caption, "Imported");
    EXPECT_EQ(host->ui.editor.selection.selectedPresetId, stored.id);
    EXPECT_EQ(host->ui.editor.selection.presetCategory, "imported_presets");
    ASSERT_EQ(host->appliedPresets.size(), 1u);
    EXPECT_EQ(host->appliedPresets[0].vignette_options.enabled,
              file.state.vignette_options.enabled);
    // The preset is saved first, then applied, and the change is published once at the end. No
    // "setEdit" appears, so the state goes in through applyPreset alone.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"saveNewPreset", "applyPreset", "publish"}));

    // The import's folder is where the next export starts.
    host->selected = stored.id;
    // An empty answer ends the export after the dialog was asked, which is enough to read the path
    // it proposed.
    host->fileAnswer.clear();
    host->fileDialogPaths.clear();
    run(ck::editor::tools::ExportPreset);
    ASSERT_EQ(host->fileDialogPaths.size(), 1u);
    EXPECT_EQ(fs::path(host->fileDialogPaths[0]).parent_path(), folder / "in");
    EXPECT_TRUE(host->errors.empty());
}

// The import can fail at two steps, loading the file and storing the copy, and each has its own
// message.
TEST_F(Actions, ImportFailures) {
    host->edit = someEdit();
    // The stream is a temporary, so the cut-off JSON is flushed and closed at the end of this
    // statement, before the import reads it.
    std::ofstream(folder / "broken.mvpreset") << "{\"preset\": [1, 2";
    host->fileAnswer = (folder / "broken.mvpreset").string();
    run(ck::editor::tools::ImportPreset);
    EXPECT_EQ(host->errors, std::vector<std::string>{"Film Preset could not be loaded."});

    morvanta::Preset good;
    ASSERT_TRUE(good.save((folder / "good.mvpreset").string(), host->presetCatalog()));
    host->fileAnswer = (folder / "good.mvpreset").string();
    // With no folder for saved presets the host cannot store the copy. The file itself is good, so
    // the second error must come from the save step.
    host->savedPresetFolder.clear();
    run(ck::editor::tools::ImportPreset);
    ASSERT_EQ(host->errors.size(), 2u);
    EXPECT_EQ(host->errors[1], "Error: Unable to save the Film Preset file.\nPlease check your "
                               "storage permissions, then try again.");
    // Neither failure may leave a trace: nothing is selected, applied or sent as an edit.
    EXPECT_TRUE(host->ui.editor.selection.selectedPresetId.empty());
    EXPECT_TRUE(host->appliedPresets.empty());
    EXPECT_TRUE(host->setEdits.empty());
}

// The user is asked first, and the host's result code then decides which message appears.
TEST_F(Actions, DeleteAsksAndReportsTheResult) {
    const morvanta::Preset preset = addPreset("Mine");
    host->selected = preset.id;

    host->confirmAnswer = false;
    run(ck::editor::tools::DeletePreset);
    EXPECT_EQ(
        host->confirmations,
        std::vector<std::string>{"Are you sure you want to delete the Film Preset \"Mine\"?"});
    // A refusal ends the command silently, before the host is asked to delete anything.
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(host->errors.empty());
    EXPECT_TRUE(fs::exists(preset.id));

    host->confirmAnswer = true;
    // The host's result codes: 0 is success and shows no error, while 1 and 2 each have their own
    // text.
    const std::pair<int, std::string> results[] = {
        {0, ""},
        {1, "Could not delete Film Preset - file not found."},
        {2, "Could not delete Film Preset - error while deleting the Film Preset file."},
    };
    for (const auto& [result, error] : results) {
        host->errors.clear();
        host->deleteResult = result;
        run(ck::editor::tools::DeletePreset);
        EXPECT_EQ(host->errors,
                  error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error});
    }
    // Calls are not cleared between rounds, so three runs leave three entries. Nothing else is in
    // the list, so the action adds no publish of its own, not even after a success.
    EXPECT_EQ(host->calls, std::vector<std::string>(3, "delete " + preset.id));
    // The action leaves the selection as it is, whatever the result was.
    EXPECT_EQ(host->selected, preset.id);

    host->selected.clear();
    host->errors.clear();
    run(ck::editor::tools::DeletePreset);
    EXPECT_EQ(host->errors, std::vector<std::string>{"Error: Invalid Film Preset selected."});
}

// The proposed creator is the last one used, else the USER variable, else empty. The three
// cancelled runs below step through these cases, and a fourth run accepts the dialog.
TEST_F(Actions, NewPresetProposesAndSaves) {
    host->edit = someEdit();
    const char* user = std::getenv("USER");
    // Copied because the pointer from getenv may become invalid once the environment is changed.
    const std::string savedUser = user ? user : "";
    unsetenv("USER");
    // No value means the dialog was cancelled, so these runs record what was proposed and store
    // nothing.
    host->presetInfoAnswer = std::nullopt;
    run(ck::editor::tools::AddNewPreset);
    setenv("USER", "ann", 1);
    run(ck::editor::tools::AddNewPreset);
    host->last.presetCreatorName = "bob";
    run(ck::editor::tools::AddNewPreset);
    if (user) {
        setenv("USER", savedUser.c_str(), 1);
    }
    using Asked = std::pair<std::string, std::string>;
    // The caption is proposed as "Film " plus the edit's profile id. In the third run USER is
    // still "ann", yet "bob" is proposed, so the remembered name wins.
    EXPECT_EQ(
        host->presetInfoAsked,
        (std::vector<Asked>{{"Film film-7", ""}, {"Film film-7", "ann"}, {"Film film-7", "bob"}}));
    EXPECT_TRUE(host->presets.empty());

    // Empty texts are accepted as they are.
    host->presetInfoAnswer = commands::PresetInfo{"", ""};
    run(ck::editor::tools::AddNewPreset);
    ASSERT_EQ(host->presets.size(), 1u);
    const morvanta::Preset& stored = host->presets[0];
    EXPECT_EQ(stored.category, "my_preset");
    EXPECT_EQ(stored.caption, "");
    // The new preset takes its state from the current edit, recognised by the flipped grain flag.
    EXPECT_EQ(stored.state.grain_options.enabled, host->edit->state.grain_options.enabled);
    EXPECT_EQ(host->ui.editor.selection.selectedPresetId, stored.id);
    EXPECT_EQ(host->ui.editor.selection.presetCategory, "my_presets");
    // The accepted empty name replaces "bob". An empty text is an answer, unlike a cancelled
    // dialog.
    EXPECT_EQ(host->last.presetCreatorName, "");
    EXPECT_EQ(host->calls.back(), "publish");
}

TEST_F(Actions, NewPresetThatCannotBeSavedIsReportedAndNotSelected) {
    host->edit = someEdit();
    // Without a folder the save fails after the dialog was accepted, which must leave selection
    // and category untouched.
    host->savedPresetFolder.clear();
    host->presetInfoAnswer = commands::PresetInfo{"Look", "me"};
    run(ck::editor::tools::AddNewPreset);
    EXPECT_EQ(host->errors.size(), 1u);
    EXPECT_TRUE(host->ui.editor.selection.selectedPresetId.empty());
    EXPECT_TRUE(host->ui.editor.selection.presetCategory.empty());

    // Without an edit nothing is asked.
    host->edit.reset();
    host->presetInfoAsked.clear();
    run(ck::editor::tools::AddNewPreset);
    EXPECT_TRUE(host->presetInfoAsked.empty());
}

// Both commands write back to the file that the preset's id names, so each step loads that file
// again and does not rely on the host's list.
TEST_F(Actions, RenameAndRewriteWriteThePresetsOwnFile) {
    const morvanta::Preset preset = addPreset("Old");
    host->edit = someEdit();
    host->presetInfoAnswer = commands::PresetInfo{"New", "Eve"};
    run(ck::editor::tools::RenamePreset, CommandArgs{preset.id});
    morvanta::Preset read;
    ASSERT_TRUE(read.load(preset.id, host->presetCatalog()));
    EXPECT_EQ(read.caption, "New");
    EXPECT_EQ(read.creator, "Eve");
    EXPECT_EQ(host->last.presetCreatorName, "Eve");
    // Rename publishes once, with the flag that says the preset list changed.
    EXPECT_EQ(host->publishedPresetsChanged, std::vector<bool>{true});

    host->confirmAnswer = false;
    run(ck::editor::tools::RewritePreset, CommandArgs{preset.id});
    ASSERT_TRUE(read.load(preset.id, host->presetCatalog()));
    // After a refusal the file still has the default grain flag, while the edit has the flipped
    // one.
    EXPECT_NE(read.state.grain_options.enabled, host->edit->state.grain_options.enabled);
    host->confirmAnswer = true;
    run(ck::editor::tools::RewritePreset, CommandArgs{preset.id});
    ASSERT_TRUE(read.load(preset.id, host->presetCatalog()));
    EXPECT_EQ(read.state.grain_options.enabled, host->edit->state.grain_options.enabled);

    // Rename has neither an argument nor a selection here, and rewrite gets an unknown id. Both
    // end in the same error.
    run(ck::editor::tools::RenamePreset);
    run(ck::editor::tools::RewritePreset, CommandArgs{"gone"});
    EXPECT_EQ(host->errors, std::vector<std::string>(2, "Error: Invalid Film Preset selected."));
}

TEST_F(Actions, Favourites) {
    run(ck::editor::tools::ToggleLikePreset);
    // Having nothing selected has its own message here, unlike the "Invalid Film Preset" error of
    // the other preset commands.
    EXPECT_EQ(host->errors,
              std::vector<std::string>{"Please select a Film Preset to add/remove favorite."});

    host->errors.clear();
    // These two entries cannot be favourites. Toggling them does nothing and shows no error.
    for (const std::string fixed : {"original", "last_edits"}) {
        host->selected = fixed;
        run(ck::editor::tools::ToggleLikePreset);
    }
    EXPECT_TRUE(host->errors.empty());
    EXPECT_TRUE(host->calls.empty());

    // No such preset is in the host's list; the toggle works on the selected id alone.
    host->selected = "mine";
    run(ck::editor::tools::ToggleLikePreset);
    EXPECT_TRUE(host->favorites.contains("mine"));
    run(ck::editor::tools::ToggleLikePreset);
    EXPECT_FALSE(host->favorites.contains("mine"));
    // Each toggle changes the favourite first and refreshes the list after it.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"favorite mine", "presetsRefresh",
                                                     "favorite mine", "presetsRefresh"}));
}

// An empty name means a closed panel. Closing remembers which panel was open, so the next toggle
// brings that one back and not a fixed default.
TEST_F(Actions, PanelTogglesComeBack) {
    auto& panels = host->ui.editor.panels;
    run(ck::editor::view::FunctionPanel);
    EXPECT_EQ(panels.function, "");
    run(ck::editor::view::FunctionPanel);
    EXPECT_EQ(panels.function, "Function Presets");

    // Another panel than the one first shown, to prove that the remembered name is the latest.
    panels.function = "Filmstrip";
    run(ck::editor::view::FunctionPanel);
    run(ck::editor::view::FunctionPanel);
    EXPECT_EQ(panels.function, "Filmstrip");

    run(ck::editor::view::ToolsPanel);
    EXPECT_EQ(panels.tools, "");
    run(ck::editor::view::ToolsPanel);
    EXPECT_EQ(panels.tools, "Tools");
    // Six toggles ran in this test, and each published exactly once.
    EXPECT_EQ(host->calls, std::vector<std::string>(6, "publish"));
}

// Switching the histogram off needs no new rendering and just publishes. Switching it on sends the
// current edit again, marked as view only and without a tool refresh.
TEST_F(Actions, InspectorOnReEmitsOnceForTheViewOnly) {
    host->edit = someEdit();
    run(ck::editor::view::SwitchInspector); // on at start: off
    EXPECT_FALSE(host->ui.editor.panels.histogram);
    EXPECT_TRUE(host->setEdits.empty());

    run(ck::editor::view::SwitchInspector);
    EXPECT_TRUE(host->ui.editor.panels.histogram);
    ASSERT_EQ(host->setEdits.size(), 1u);
    const auto& sent = host->setEdits[0];
    EXPECT_TRUE(sent.settings.viewOnly);
    EXPECT_TRUE(sent.notify);
    EXPECT_TRUE(sent.skipToolRefresh);
    // The clipping switch sends RENDER_STATE from the same edit, so the two switches do not ask
    // for the same level.
    EXPECT_EQ(sent.settings.level, CROP);
    EXPECT_EQ(sent.settings.state.grain_options.enabled, host->edit->state.grain_options.enabled);
    // The first publish belongs to switching off. Switching on then sends the edit before it
    // publishes.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"publish", "setEdit", "publish"}));
}

TEST_F(Actions, ClippingRendersTheViewAgain) {
    host->edit = someEdit();
    run(ck::editor::view::SwitchClipping);
    EXPECT_TRUE(host->ui.settings.clipping);
    ASSERT_EQ(host->setEdits.size(), 1u);
    // The edit itself carries CROP, so the action chose this level.
    EXPECT_EQ(host->setEdits[0].settings.level, RENDER_STATE);
    EXPECT_TRUE(host->setEdits[0].settings.viewOnly);
    EXPECT_TRUE(host->setEdits[0].skipToolRefresh);

    // Without an edit the flag still changes, but there is nothing to render, so the count stays
    // at one.
    host->edit.reset();
    run(ck::editor::view::SwitchClipping);
    EXPECT_FALSE(host->ui.settings.clipping);
    EXPECT_EQ(host->setEdits.size(), 1u);
}

// Two separate commands and not one toggle, so running either sets a definite state.
TEST_F(Actions, CompareFollowsSpace) {
    run(ck::editor::view::ActivatePreviewOriginalPanel);
    EXPECT_TRUE(host->ui.editor.compareOriginal);
    run(ck::editor::view::DeactivatePreviewOriginalPanel);
    EXPECT_FALSE(host->ui.editor.compareOriginal);
    EXPECT_EQ(host->calls.size(), 2u);
}

// The level follows the raw processor, which the reset keeps: "none" starts again at CROP, any
// named one as here "mv" at RAW_PROCESS.
TEST_F(Actions, ResetKeepsTheRawProcessor) {
    const std::pair<std::string, int> cases[] = {{"none", CROP}, {"mv", RAW_PROCESS}};
    for (const auto& [processor, level] : cases) {
        EditSettings edit = someEdit();
        edit.rawProcessor = processor;
        // Set on purpose, so that the check below shows the reset clears it.
        edit.viewOnly = true;
        host->edit = edit;
        host->setEdits.clear();
        run(ck::editor::edit::ResetAll);
        ASSERT_EQ(host->setEdits.size(), 1u);
        const auto& sent = host->setEdits[0];
        EXPECT_EQ(sent.settings.rawProcessor, processor);
        EXPECT_EQ(sent.settings.level, level) << processor;
        EXPECT_EQ(sent.settings.state.film.profile.id, "default-film");
        // The edit had the flipped grain flag, so a different value means the state went back to
        // its default.
        EXPECT_NE(sent.settings.state.grain_options.enabled, edit.state.grain_options.enabled);
        EXPECT_TRUE(sent.settings.reapplyEffectPresets);
        EXPECT_FALSE(sent.settings.viewOnly);
        EXPECT_TRUE(sent.notify);
        EXPECT_FALSE(sent.skipToolRefresh);
    }
}

TEST_F(Actions, RestoreTakesTheLastState) {
    // With no last state stored the command does nothing at all.
    run(ck::editor::edit::RestoreLastSession);
    EXPECT_TRUE(host->calls.empty());

    morvanta::State last;
    last.vignette_options.enabled = !last.vignette_options.enabled;
    host->lastState = last;
    host->edit = someEdit();
    run(ck::editor::edit::RestoreLastSession);
    ASSERT_EQ(host->setEdits.size(), 1u);
    EXPECT_EQ(host->setEdits[0].settings.state.vignette_options.enabled,
              last.vignette_options.enabled);
    // Only the state is replaced. The level is set anew, as the edit had CROP, and the raw
    // processor is still the edit's own.
    EXPECT_EQ(host->setEdits[0].settings.level, RENDER_STATE);
    EXPECT_EQ(host->setEdits[0].settings.rawProcessor, "mv");
}

TEST_F(Actions, ReloadedProfilesPutTheDefaultFilmIn) {
    // As long as there are no film profiles the command neither sends an edit nor publishes, even
    // with an edit open.
    host->filmProfiles = false;
    host->edit = someEdit();
    run(ck::global::ReinitReloadedProfiles);
    EXPECT_TRUE(host->calls.empty());

    host->filmProfiles = true;
    run(ck::global::ReinitReloadedProfiles);
    ASSERT_EQ(host->setEdits.size(), 1u);
    EXPECT_EQ(host->setEdits[0].settings.state.film.profile.id, "default-film");
    EXPECT_EQ(host->setEdits[0].settings.level, CROP);
    EXPECT_EQ(host->publishedPresetsChanged, std::vector<bool>{true});

    // Without an edit there is no film to replace, but the changed presets are still published,
    // which adds the second entry.
    host->edit.reset();
    run(ck::global::ReinitReloadedProfiles);
    EXPECT_EQ(host->publishedPresetsChanged, (std::vector<bool>{true, true}));
}

} // namespace
