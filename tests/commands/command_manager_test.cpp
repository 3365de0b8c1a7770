// The registry and the command table through a manager over a test host: what is registered,
// enabled, bound, executed, and which keys run which commands.
#include "commands/command_ids.h"
#include "commands/command_manager.h"
#include "commands/hotkey_sheet.h"
#include "tests/commands/test_host.h"
#include "tests/pipeline/log_capture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using commands::CommandManager;
using morvanta::test::countOf;
using morvanta::test::LogCapture;
using morvanta::test::TestHost;
using morvanta::test::waitFor;

// Builds a manager over a test host for each test. Commands get their enabled state from what the
// host publishes, so a test changes the host's fields first and then calls publish().
class Commands : public ::testing::Test {
protected:
    Commands()
        : host(std::make_shared<TestHost>()) {
        morvanta::test::application();
    }

    // Built after the constructor has set up the application, and replaceable: one test swaps host
    // and manager for each of its cases.
    void SetUp() override { manager = std::make_unique<CommandManager>(host); }

    // Counts the runs of every command (its `act`).
    void countRuns() {
        // The entry in `runs` appears when a command first runs, so the size of the map tells how
        // many different commands did. Call this once per manager, as a second call would count
        // each run twice.
        for (const auto& [id, command] : manager->commands()) {
            // `id = id` copies the name into the lambda, which outlives the loop.
            QObject::connect(command.get(), &commands::Command::act,
                             [this, id = id] { ++runs[id]; });
        }
    }

    // Presses (and releases) a key with the given modifiers held; true when a command took it.
    bool press(int key, std::vector<int> modifiers = {}) {
        // Modifiers go down before the key and up after it, so they are held for both its press
        // and its release.
        for (int modifier : modifiers) {
            manager->handleKeyEvent(modifier, QEvent::KeyPress);
        }
        // The result is that of the press alone; what the release returns is ignored.
        const bool taken = manager->handleKeyEvent(key, QEvent::KeyPress);
        manager->handleKeyEvent(key, QEvent::KeyRelease);
        for (int modifier : modifiers) {
            manager->handleKeyEvent(modifier, QEvent::KeyRelease);
        }
        // Commands are started through the event loop, so this lets them run before the caller
        // reads the counts.
        QApplication::processEvents();
        return taken;
    }

    // Everything enabled that can be: an image open, idle, undo and redo possible, a user preset
    // selected in the presets panel.
    void enableAll() {
        // Setting the fields changes no command yet; the publish at the end does.
        host->open = true;
        host->undoable = host->redoable = true;
        host->selected = "my-look";
        host->publish();
    }

    std::shared_ptr<TestHost> host;
    std::unique_ptr<CommandManager> manager;
    std::map<std::string, int> runs;
};

// Pins the size of the command table. A command added or removed, or one that gains or loses a
// hotkey, has to be matched here.
TEST_F(Commands, ThirtyRegisteredFifteenWithHotkeysAllDisabledUntilAStateArrives) {
    const auto& all = manager->commands();
    EXPECT_EQ(all.size(), 30u);
    int withHotkey = 0;
    for (const auto& [id, command] : all) {
        withHotkey += command->descriptor().hotkey.isSet();
        // Nothing has been published so far, so even commands without any condition of their own
        // are disabled.
        EXPECT_FALSE(command->isEnabled()) << id;
        EXPECT_EQ(command->descriptor().showLabel,
                  id == ck::editor::ApplyPluginEdits || id == ck::editor::CancelPluginEdits)
            << id;
    }
    EXPECT_EQ(withHotkey, 15);
    // Registration order: the common commands, then Apply and Cancel.
    EXPECT_LT(manager->findCommand(ck::editor::edit::ResetAll)->sequence(),
              manager->findCommand(ck::global::CheckForUpdates)->sequence());
    // The sequence number records the order of registration, and these two follow each other
    // directly.
    EXPECT_EQ(manager->findCommand(ck::editor::CancelPluginEdits)->sequence(),
              manager->findCommand(ck::editor::ApplyPluginEdits)->sequence() + 1);
}

TEST_F(Commands, PredicatesFollowTheState) {
    // `set` prepares a fresh host before a manager sees it. `expected` names the commands a case
    // is about; the others are not checked.
    const struct {
        const char* name;
        std::function<void(TestHost&)> set;
        std::map<std::string, bool> expected;
    } cases[] = {
        {"nothing open",
         [](TestHost&) {},
         {{ck::editor::ApplyPluginEdits, false},
          {ck::editor::CancelPluginEdits, true},
          {ck::editor::edit::Undo, false},
          {ck::editor::edit::ResetAll, true},
          {ck::editor::tools::DeletePreset, false},
          {ck::editor::tools::ArrowUp, true},
          {ck::editor::tools::RenamePreset, false},
          {ck::editor::tools::RewritePreset, false}}},
        {"image open with history",
         [](TestHost& h) {
             // Undo without redo, to show that the two are enabled separately.
             h.open = true;
             h.undoable = true;
         },
         {{ck::editor::ApplyPluginEdits, true},
          {ck::editor::edit::Undo, true},
          {ck::editor::edit::Redo, false}}},
        {"busy editor",
         [](TestHost& h) {
             // Both history flags are on, so it is the mode that disables undo and redo. Opening
             // the settings does not depend on it.
             h.mode = 1;
             h.undoable = h.redoable = true;
         },
         {{ck::editor::edit::Undo, false},
          {ck::editor::edit::Redo, false},
          {ck::editor::view::SwitchInspector, false},
          {ck::global::ShowSettings, true}}},
        {"user preset in the presets panel",
         [](TestHost& h) { h.selected = "mine"; },
         {{ck::editor::tools::DeletePreset, true}, {ck::editor::tools::ExportPreset, true}}},
        {"branded preset",
         [](TestHost& h) {
             // A branded preset may be exported but not deleted, while a built-in entry such as
             // "original" allows neither.
             h.selected = "shipped";
             h.branded = {"shipped"};
         },
         {{ck::editor::tools::DeletePreset, false}, {ck::editor::tools::ExportPreset, true}}},
        {"built-in entry",
         [](TestHost& h) { h.selected = "original"; },
         {{ck::editor::tools::DeletePreset, false}, {ck::editor::tools::ExportPreset, false}}},
        {"user preset, another left panel",
         [](TestHost& h) {
             // Delete and the arrow commands need the presets panel to be showing. Export needs
             // just a suitable selection.
             h.selected = "mine";
             h.panel = "Function Snapshots";
         },
         {{ck::editor::tools::DeletePreset, false},
          {ck::editor::tools::ExportPreset, true},
          {ck::editor::tools::ArrowUp, false},
          {ck::editor::tools::ArrowDown, false}}},
    };
    for (const auto& c : cases) {
        // The old manager goes first, while the host it was built over is still the current one.
        manager.reset();
        host = std::make_shared<TestHost>();
        c.set(*host);
        manager = std::make_unique<CommandManager>(host);
        // Published after the manager exists, so that the new commands receive the state.
        host->publish();
        for (const auto& [id, enabled] : c.expected) {
            EXPECT_EQ(manager->findCommand(id)->isEnabled(), enabled) << c.name << ": " << id;
        }
    }
}

// Binding sets the tooltip from the command's description plus its hotkey in brackets, and the
// enabled state then follows each publish.
TEST_F(Commands, BoundButtonsShowTheTooltipWithTheHotkeyAndFollowTheState) {
    QPushButton undo("mine");
    QPushButton apply("mine");
    QCheckBox panel("mine");
    QLabel label;
    manager->addControl(ck::editor::edit::Undo, &undo);
    manager->addControl(ck::editor::ApplyPluginEdits, &apply);
    manager->addControl(ck::editor::view::FunctionPanel, &panel);
    manager->addControl(ck::editor::CancelPluginEdits, &label);
    EXPECT_EQ(undo.toolTip(), "Undo Last Edits (Ctrl+Z)");
    // The widget keeps its own text unless the command shows its label: "mine" stays on the undo
    // button but becomes "Apply" on the other.
    EXPECT_EQ(undo.text(), "mine");
    EXPECT_EQ(apply.text(), "Apply");
    EXPECT_EQ(apply.toolTip(), "Apply Edits and return to Zoravuzaz (Return)");
    // A command without a hotkey gets no brackets.
    EXPECT_EQ(panel.toolTip(), "Show/Hide Left Panel");
    EXPECT_EQ(label.toolTip(), "Cancel Edits and return to Zoravuzaz (Esc)");
    EXPECT_FALSE(undo.isEnabled());

    enableAll();
    EXPECT_TRUE(undo.isEnabled());
    // One flag changes and a new state is published; the button must follow without being bound
    // again.
    host->undoable = false;
    host->publish();
    EXPECT_FALSE(undo.isEnabled());

    countRuns();
    panel.click();
    // The click only queues the command, so nothing has run when click() returns.
    EXPECT_EQ(runs[ck::editor::view::FunctionPanel], 0); // deferred
    EXPECT_TRUE(waitFor([&] { return runs[ck::editor::view::FunctionPanel] == 1; }));

    // A bound widget destroyed before the command is skipped.
    {
        QPushButton gone;
        manager->addControl(ck::editor::edit::Redo, &gone);
    }
    // Publishing goes over the bound widgets after one of them is gone, and must drop it instead
    // of touching it.
    host->publish();
    EXPECT_EQ(manager->findCommand(ck::editor::edit::Redo)->widgets().size(), 0u);
}

// Execute queues each request and does not look at the enabled state. No state is published in
// this test, so both commands are disabled and still run.
TEST_F(Commands, ExecuteRunsLaterInOrderAlsoWhenDisabled) {
    std::vector<std::string> order;
    for (const char* id : {ck::editor::tools::RenamePreset, ck::global::ShowHotkeys}) {
        QObject::connect(manager->findCommand(id).get(), &commands::Command::act,
                         [&order, id] { order.push_back(id); });
    }
    manager->execute(ck::editor::tools::RenamePreset); // never enabled
    manager->execute(ck::global::ShowHotkeys);
    manager->execute(ck::editor::tools::RenamePreset);
    // Nothing runs inside execute() itself, as the event loop has not turned yet.
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(waitFor([&] { return order.size() == 3; }));
    // A repeated request is neither merged nor moved: rename appears twice, around the hotkey
    // sheet.
    EXPECT_EQ(order,
              (std::vector<std::string>{ck::editor::tools::RenamePreset, ck::global::ShowHotkeys,
                                        ck::editor::tools::RenamePreset}));
}

TEST_F(Commands, UnknownIdentifiersAreLoggedAndChangeNothing) {
    QPushButton button("own");
    LogCapture capture;
    // The id has a constant, but no command is registered under it.
    manager->execute(ck::browser::grid::SelectAll);
    manager->addControl("ck.editor.NoSuchThing", &button);
    EXPECT_EQ(manager->findCommand("ck.variants.Cancel"), nullptr);
    const std::string log = capture.take();
    EXPECT_EQ(countOf(log, "*ERROR* [Commander] Command not found: ck.browser.grid.SelectAll"), 1)
        << log;
    EXPECT_EQ(countOf(log, "Unknown command: ck.browser.grid.SelectAll"), 1) << log;
    EXPECT_EQ(countOf(log, "Unable to add control - command not found ck.editor.NoSuchThing"), 1)
        << log;
    // Execute, addControl and findCommand each look up one unknown id, which gives three of these
    // lines. The extra message of addControl spells "command" in lower case and is not counted
    // here.
    EXPECT_EQ(countOf(log, "Command not found:"), 3) << log;
    EXPECT_TRUE(button.toolTip().isEmpty());
    EXPECT_EQ(button.text(), "own");
}

// A hotkey matches only with exactly its modifiers: Z needs Ctrl, and R must not have it. Letters
// also match in lower case and from a Russian layout, where Ya sits on the Z key and Ka on the R
// key.
TEST_F(Commands, KeysRunTheirCommands) {
    enableAll();
    countRuns();
    const int ctrl = Qt::Key_Control;
    const int shift = Qt::Key_Shift;
    // `taken` is whether the key press was used, `ran` the commands started by press and release
    // together. Space is the case where both start one.
    const struct {
        const char* name;
        int key;
        std::vector<int> modifiers;
        bool taken;
        std::vector<std::string> ran;
    } cases[] = {
        {"Ctrl+Z", Qt::Key_Z, {ctrl}, true, {ck::editor::edit::Undo}},
        {"Ctrl+Shift+Z", Qt::Key_Z, {ctrl, shift}, true, {ck::editor::edit::Redo}},
        {"Z alone", Qt::Key_Z, {}, false, {}},
        {"Ctrl+R", Qt::Key_R, {ctrl}, false, {}},
        {"R", Qt::Key_R, {}, true, {ck::editor::edit::ResetAll}},
        {"lower-case r", 'r', {}, true, {ck::editor::edit::ResetAll}},
        {"Cyrillic Ya with Ctrl", 1071, {ctrl}, true, {ck::editor::edit::Undo}},
        {"Cyrillic Ka", 0x41A, {}, true, {ck::editor::edit::ResetAll}},
        {"T has no command", Qt::Key_T, {}, false, {}},
        {"Space press and release",
         Qt::Key_Space,
         {},
         true,
         {ck::editor::view::ActivatePreviewOriginalPanel,
          ck::editor::view::DeactivatePreviewOriginalPanel}},
        {"Return", Qt::Key_Return, {}, true, {ck::editor::ApplyPluginEdits}},
        {"Up in the presets panel", Qt::Key_Up, {}, true, {ck::editor::tools::ArrowUp}},
    };
    for (const auto& c : cases) {
        runs.clear();
        // Apply must not run for real here: it only has to be started.
        host->input.reset();
        EXPECT_EQ(press(c.key, c.modifiers), c.taken) << c.name;
        std::vector<std::string> ran;
        // The map is sorted by id and not by time, so `expected` is sorted as well. A command that
        // ran twice is listed twice and fails the comparison.
        for (const auto& [id, count] : runs) {
            for (int i = 0; i < count; ++i) {
                ran.push_back(id);
            }
        }
        std::vector<std::string> expected = c.ran;
        std::ranges::sort(expected);
        EXPECT_EQ(ran, expected) << c.name;
    }
}

// With Shift held, the release of Space no longer matches the plain hotkey. The comparison must
// end all the same, or the original would stay on screen.
TEST_F(Commands, SpaceReleasedAfterAModifierStillEndsTheComparison) {
    enableAll();
    countRuns();
    // Sent event by event, because press() would release Space before Shift could go down.
    EXPECT_TRUE(manager->handleKeyEvent(Qt::Key_Space, QEvent::KeyPress));
    manager->handleKeyEvent(Qt::Key_Shift, QEvent::KeyPress);
    EXPECT_TRUE(manager->handleKeyEvent(Qt::Key_Space, QEvent::KeyRelease));
    EXPECT_TRUE(
        waitFor([&] { return runs[ck::editor::view::DeactivatePreviewOriginalPanel] == 1; }));
    // Still one, so the release did not start the comparison again.
    EXPECT_EQ(runs[ck::editor::view::ActivatePreviewOriginalPanel], 1);
}

// Single keys typed into a text field belong to the field, even when they are hotkeys. Escape is
// the exception and still cancels.
TEST_F(Commands, AFocusedLineEditKeepsItsKeysButNotEscape) {
    enableAll();
    countRuns();
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    // A widget gets keyboard focus only in a shown and active window, so both are needed before
    // setFocus().
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    // Focus arrives through the event loop; without this wait the keys could be sent before the
    // field has it.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == edit; }));
    for (const int key : {int(Qt::Key_R), int(Qt::Key_Backspace), int(Qt::Key_Space),
                          int(Qt::Key_Return), int(Qt::Key_Up)}) {
        EXPECT_FALSE(press(key)) << key;
    }
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(waitFor([&] { return runs[ck::editor::CancelPluginEdits] == 1; }));
    // One entry in the map means that none of the five keys above started a command.
    EXPECT_EQ(runs.size(), 1u);
}

// While a menu is open, Escape has to close it and must not cancel the edit. The key is therefore
// not taken until the popup is gone.
TEST_F(Commands, AnOpenPopupLeavesEscapeToIt) {
    enableAll();
    QMenu menu;
    menu.addAction("item");
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_FALSE(press(Qt::Key_Escape));
    menu.close();
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    countRuns();
    // The same key is taken again, so the refusal above came from the popup.
    EXPECT_TRUE(press(Qt::Key_Escape));
}

TEST_F(Commands, ClearedModifiersAreNotHeldAnyMore) {
    enableAll();
    countRuns();
    // Pressed without a release, as when the user switches away with Ctrl down.
    manager->handleKeyEvent(Qt::Key_Control, QEvent::KeyPress);
    // The release happened in another application.
    manager->clearPressedModifiers();
    // If Ctrl were still counted as held, this would be Ctrl+Z and start an undo.
    EXPECT_FALSE(press(Qt::Key_Z));
    EXPECT_TRUE(manager->pressedModifiers().empty());
    EXPECT_EQ(runs[ck::editor::edit::Undo], 0);
}

// The sheet lists rows by group and not one per command, so its rows need not match the number of
// hotkeys.
TEST_F(Commands, TheHotkeySheetHasThreeGroups) {
    const auto groups = commands::buildHotkeySheetRows(manager->commands());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].category, "Global");
    ASSERT_EQ(groups[0].rows.size(), 1u);
    EXPECT_EQ(groups[0].rows[0].description, "Open Preferences");
    EXPECT_EQ(groups[0].rows[0].keys, QStringList{"S"});

    EXPECT_EQ(groups[1].category, "Editor");
    std::vector<std::string> editor;
    for (const auto& row : groups[1].rows) {
        editor.push_back(row.id);
    }
    // The rows have a fixed order that differs from the registration order's grouping by id. The
    // comparison has one row, the activating command; the one run when Space is released is not
    // listed.
    EXPECT_EQ(editor, (std::vector<std::string>{
                          ck::editor::edit::ResetAll, ck::editor::edit::Undo,
                          ck::editor::edit::Redo, ck::editor::view::SwitchInspector,
                          ck::editor::view::SwitchClipping, ck::editor::edit::RestoreLastSession,
                          ck::editor::view::ActivatePreviewOriginalPanel,
                          ck::editor::ApplyPluginEdits, ck::editor::CancelPluginEdits}));
    // Modifiers come first and the key last, each as its own entry.
    EXPECT_EQ(groups[1].rows[2].keys, (QStringList{"Ctrl", "Shift", "Z"}));

    EXPECT_EQ(groups[2].category, "Editor — Film Presets");
    ASSERT_EQ(groups[2].rows.size(), 3u);
    EXPECT_EQ(groups[2].rows[2].description, "Previous / next Film Preset");
    // The two arrow commands share one row, with both keys and a joint description.
    EXPECT_EQ(groups[2].rows[2].keys, (QStringList{"↑", "↓"}));
    EXPECT_EQ(groups[2].rows[1].keys, QStringList{"Backspace"});
}

} // namespace
