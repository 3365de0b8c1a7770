/*
 * Builds a descriptor for each command, wraps it in a shared Command and stores it in the map
 * under its identifier. The common commands come from a table of rows that is then joined by
 * identifier with a table of actions; Apply and Cancel are built one by one because they also set
 * canRun and a visible label. Predicates and actions keep a raw pointer to the host, and one
 * action keeps a reference to the map, so both must outlive the commands.
 */
#include "commands/command_table.h"

#include "commands/command_actions.h"
#include "commands/command_ids.h"
#include "commands/hotkey_sheet.h"
#include "commands/plugin_commands.h"

#include <QKeyEvent>

#include <map>
#include <vector>

namespace commands {
namespace {

constexpr const char* kEditor = "Editor";
// Spelled exactly as in hotkeySheetCategories(), dash included; a category that differs from the
// entries there loses its fixed place in the shortcut sheet.
constexpr const char* kFilmPresets = "Editor — Film Presets";
constexpr const char* kGlobal = "Global";

// The conditions that several rows share. Rows take copies, so the struct itself may go once the
// descriptors are built.
struct Predicates {
    std::function<bool()> idle, idleUndo, idleRedo, always, presetsPanel, presetDeletable,
        presetEditable, imageOpen, clipping;
};

Predicates predicatesOf(CommandHost& host) {
    // The lambdas outlive this call and copy this pointer. They ask the host when they are called,
    // not when the table is built, so a result is only as fresh as the last evaluation.
    CommandHost* h = &host;
    Predicates p;
    p.idle = [h] { return h->editorMode() == 0; };
    // As the toolbar's button: the warning belongs to the processed image, so it cannot be
    // switched while the original is shown.
    p.clipping = [h] {
        const UIState::Editor& editor = h->uiState().editor;
        return h->editorMode() == 0 && editor.preview && !editor.compareOriginal;
    };
    p.idleUndo = [h] { return h->editorMode() == 0 && h->canUndo(); };
    p.idleRedo = [h] { return h->editorMode() == 0 && h->canRedo(); };
    p.always = [] { return true; };
    p.presetsPanel = [h] { return h->leftPanel() == "Function Presets"; };
    // With nothing selected the identifier is empty and the answer is false without asking the
    // host whether it is built in.
    p.presetEditable = [h] {
        const std::string id = h->selectedPresetId();
        return !id.empty() && !h->isBuiltinPreset(id);
    };
    // The two predicates are captured as copies, because p is a local that is handed to the
    // caller; a reference to it could dangle.
    p.presetDeletable = [h, editable = p.presetEditable, panel = p.presetsPanel] {
        // The order matters: the branded check runs only after editable() has found a non-empty
        // identifier that is not built in. A user's own preset with another panel open therefore
        // gives false at the first test.
        return panel() && editable() && !h->isBrandedPreset(h->selectedPresetId());
    };
    p.imageOpen = [h] { return h->imageOpen(); };
    return p;
}

// The row of one command; flags as letters: T textEditOnly, N notInTextEdit, P onPress,
// R onRelease.
CommandDescriptor row(const char* id, const char* label, const char* tooltip, const char* category,
                      const char* description, const char* sheetKeys, Hotkey hotkey,
                      std::string_view flags, std::function<bool()> isEnabled) {
    CommandDescriptor d;
    d.id = id;
    // Every row starts disabled, whatever its predicate would say; the predicate counts from the
    // first refresh on.
    d.enabledInitially = false;
    // Each letter is looked up on its own, so order does not matter and a missing letter means
    // false. "NR" gives notInTextEdit and onRelease, with textEditOnly and onPress false.
    d.textEditOnly = flags.find('T') != std::string_view::npos;
    d.notInTextEdit = flags.find('N') != std::string_view::npos;
    d.onPress = flags.find('P') != std::string_view::npos;
    d.onRelease = flags.find('R') != std::string_view::npos;
    d.label = label;
    d.showLabel = false;
    d.tooltip = tooltip;
    d.hideWhenDisabled = false;
    d.hotkey = hotkey;
    d.category = category;
    d.description = description;
    d.sheetKeys = sheetKeys;
    d.isEnabled = std::move(isEnabled);
    return d;
}

void registerInOrder(CommandMap& map, CommandHost& host, std::vector<CommandDescriptor> rows) {
    for (CommandDescriptor& descriptor : rows) {
        // Copied out before the descriptor is moved into the Command. The right side of the
        // assignment below is evaluated first, so reading descriptor.id as the subscript would
        // read a moved-from object.
        const std::string id = descriptor.id;
        map[id] = std::make_shared<Command>(std::move(descriptor), &host);
    }
}

// Key 0 makes isSet() false, so tooltip text and keycaps come out empty for these commands.
constexpr Hotkey none{};
// A key without modifiers has mask 0, which matches only while no modifier is held: key(Qt::Key_R)
// answers R but not Ctrl+R or Shift+R.
constexpr Hotkey key(int k) {
    return {0, k};
}

} // namespace

// Works in three steps: rows without actions, then actions attached by identifier, then
// registration. A new command needs a row here, and an entry in the action table if it is to carry
// its own action.
void addCommonCommandsTo(CommandMap& map, CommandHost& host) {
    const Predicates p = predicatesOf(host);
    // Some rows work in pairs. Space starts the comparison on press ("NP") and ends it on release
    // ("NR"), so both need the same key. Undo has mask 1 and Redo mask 3 on the same Z; exact
    // modifier matching keeps Ctrl+Shift+Z from also undoing. ArrowUp carries the sheet text and
    // "↑ ↓" for both arrows, which is why ArrowDown has no category or description. Rename and
    // Rewrite pass an empty function instead of a predicate.
    std::vector<CommandDescriptor> rows{
        row(ck::editor::edit::ResetAll, "Reset All", "Reset Edits to the defaults", kEditor,
            "Reset all edits to the defaults", "", key(Qt::Key_R), "NP", p.idle),
        row(ck::editor::edit::Undo, "Undo", "Undo Last Edits", kEditor, "Undo last edit", "",
            {kCtrl, Qt::Key_Z}, "NP", p.idleUndo),
        row(ck::editor::edit::Redo, "Redo", "Redo Last Edits", kEditor, "Redo last edit", "",
            {kCtrl | kShift, Qt::Key_Z}, "NP", p.idleRedo),
        row(ck::editor::view::FunctionPanel, "Left Panel", "Show/Hide Left Panel", "", "", "", none,
            "P", p.always),
        row(ck::editor::view::ToolsPanel, "Tools Panel", "Show/Hide Tools Panel", "", "", "", none,
            "P", p.always),
        row(ck::editor::view::SwitchInspector, "Inspector", "Show or hide Inspector", kEditor,
            "Show/hide Inspector", "", key(Qt::Key_I), "NP", p.idle),
        row(ck::editor::view::SwitchClipping, "Clipping", "Show or hide Clipping", kEditor,
            "Show/hide clipping warning", "", key(Qt::Key_U), "NP", p.clipping),
        row(ck::editor::edit::RestoreLastSession, "Restore last used Edits",
            "Restore last used Edits", kEditor, "Restore last used edits", "", key(Qt::Key_L), "NP",
            p.idle),
        row(ck::editor::view::FixedZoom, "Fixed Zoom", "Zoom to fit / Zoom to 100%", "", "", "",
            none, "P", p.idle),
        row(ck::editor::view::ShowPreview, "Show Preview", "Preview Before/After", "", "", "", none,
            "P", p.idle),
        row(ck::editor::view::ActivatePreviewOriginalPanel, "", "", kEditor,
            "Hold to compare with the original", "", key(Qt::Key_Space), "NP", p.idle),
        row(ck::editor::view::DeactivatePreviewOriginalPanel, "", "", "", "", "",
            key(Qt::Key_Space), "NR", p.idle),
        row(ck::global::RemoveEditFocus, "", "", "", "", "", none, "TP", p.always),
        row(ck::editor::tools::AddNewPreset, "", "Create new Film Preset with current Edits",
            kFilmPresets, "Create Film Preset from current edits", "", key(Qt::Key_A), "NP",
            p.always),
        row(ck::editor::tools::DeletePreset, "Delete", "Delete Film Preset", kFilmPresets,
            "Delete selected Film Preset", "", key(Qt::Key_Backspace), "NP", p.presetDeletable),
        row(ck::editor::tools::ImportPreset, "", "Import Film Preset", "", "", "", none, "NP",
            p.always),
        row(ck::editor::tools::ExportPreset, "Export", "Export Film Preset", "", "", "", none, "NP",
            p.presetEditable),
        row(ck::editor::tools::RenamePreset, "Rename", "Rename Film Preset", "", "", "", none, "NP",
            {}),
        row(ck::editor::tools::RewritePreset, "Rewrite", "Rewrite Film Preset", "", "", "", none,
            "NP", {}),
        row(ck::editor::tools::ArrowUp, "", "", kFilmPresets, "Previous / next Film Preset", "↑ ↓",
            key(Qt::Key_Up), "NP", p.presetsPanel),
        row(ck::editor::tools::ArrowDown, "", "", "", "", "", key(Qt::Key_Down), "NP",
            p.presetsPanel),
        row(ck::editor::tools::ToggleLikePreset, "", "", "", "", "", none, "P", p.always),
        row(ck::global::ReinitReloadedProfiles, "", "", "", "", "", none, "P", p.always),
        row(ck::global::ShowSettings, "Preferences", "Preferences", kGlobal, "Open Preferences", "",
            key(Qt::Key_S), "NP", p.always),
        row(ck::global::ShowHotkeys, "Keyboard Shortcuts", "Keyboard Shortcuts", "", "", "", none,
            "P", p.always),
        row(ck::global::ShowQuickGuide, "Quick Guide", "Open the Morvanta online manuals", "", "",
            "", none, "P", p.always),
        row(ck::global::ShowUpdateProfiles, "Update Film Profiles", "Update Film Profiles", "", "",
            "", none, "P", p.always),
        row(ck::global::CheckForUpdates, "Check for Updates", "Check for Updates", "", "", "", none,
            "P", p.always),
    };
    CommandHost* h = &host;
    // Keyed by the same identifiers as the rows. The hotkey sheet action holds the map by
    // reference and builds its rows on each run, so it also lists commands registered after this
    // function returns. Actions that take arguments pass them on; the others ignore what the
    // caller gave.
    const std::map<std::string, std::function<void(const CommandArgs&)>> actions{
        {ck::editor::edit::ResetAll, [h](const CommandArgs&) { resetAllEdits(*h); }},
        {ck::editor::edit::Undo, [h](const CommandArgs&) { h->undo(); }},
        {ck::editor::edit::Redo, [h](const CommandArgs&) { h->redo(); }},
        {ck::editor::edit::RestoreLastSession, [h](const CommandArgs&) { restoreLastSession(*h); }},
        {ck::editor::tools::AddNewPreset, [h](const CommandArgs&) { createPresetFromEdits(*h); }},
        {ck::editor::tools::ExportPreset, [h](const CommandArgs& a) { exportPreset(*h, a); }},
        {ck::editor::tools::ImportPreset, [h](const CommandArgs&) { importPreset(*h); }},
        {ck::editor::tools::RenamePreset, [h](const CommandArgs& a) { renamePreset(*h, a); }},
        {ck::editor::tools::RewritePreset, [h](const CommandArgs& a) { rewritePreset(*h, a); }},
        {ck::editor::tools::DeletePreset, [h](const CommandArgs& a) { deletePreset(*h, a); }},
        {ck::editor::tools::ToggleLikePreset,
         [h](const CommandArgs&) { toggleFavoritePreset(*h); }},
        {ck::editor::view::FunctionPanel, [h](const CommandArgs&) { toggleFunctionPanel(*h); }},
        {ck::editor::view::ToolsPanel, [h](const CommandArgs&) { toggleToolsPanel(*h); }},
        {ck::editor::view::SwitchInspector, [h](const CommandArgs&) { toggleInspector(*h); }},
        {ck::editor::view::SwitchClipping, [h](const CommandArgs&) { toggleClipping(*h); }},
        {ck::editor::view::ActivatePreviewOriginalPanel,
         [h](const CommandArgs&) { startCompareOriginal(*h); }},
        {ck::editor::view::DeactivatePreviewOriginalPanel,
         [h](const CommandArgs&) { stopCompareOriginal(*h); }},
        {ck::global::ShowSettings, [h](const CommandArgs&) { h->showPreferences(); }},
        {ck::global::ShowHotkeys,
         [h, &map](const CommandArgs&) { h->showHotkeys(buildHotkeySheetRows(map)); }},
        {ck::global::ShowQuickGuide, [h](const CommandArgs&) { openOnlineManual(*h); }},
        {ck::global::ReinitReloadedProfiles, [h](const CommandArgs&) { reloadFilmProfiles(*h); }},
        {ck::global::ShowUpdateProfiles, [h](const CommandArgs&) { h->runProfileUpdater(); }},
        {ck::global::CheckForUpdates, [h](const CommandArgs&) { h->checkForUpdates(); }},
    };
    for (CommandDescriptor& descriptor : rows) {
        // A row without an entry is not an error: FixedZoom, ShowPreview, RemoveEditFocus, ArrowUp
        // and ArrowDown keep the descriptor's default action. The function is copied, so the local
        // table can be destroyed on return.
        if (const auto found = actions.find(descriptor.id); found != actions.end()) {
            descriptor.action = found->second;
        }
    }
    // Has to come after the actions are attached, since registration moves the descriptors into
    // their commands.
    registerInOrder(map, host, std::move(rows));
}

void addZoravuzazCommandsTo(CommandMap& map, CommandHost& host) {
    const Predicates p = predicatesOf(host);
    // The enabled state follows imageOpen while canRun holds the idle check, so leaving editor
    // mode 0 does not change what the enabled predicate returns.
    CommandDescriptor apply =
        row(ck::editor::ApplyPluginEdits, "Apply", "Apply Edits and return to Zoravuzaz", kEditor,
            "Apply edits and return to Zoravuzaz", "", key(Qt::Key_Return), "NP", p.imageOpen);
    // row() switches labels off, so this has to be set after the call.
    apply.showLabel = true;
    apply.canRun = p.idle;
    apply.action = [h = &host](const CommandArgs&) { applyAndReturn(*h); };

    // Flagged "P" without "N", unlike Apply: notInTextEdit stays false for Escape. The enabled
    // predicate is constantly true, so Cancel does not depend on an open image; canRun still asks
    // for editor mode 0.
    CommandDescriptor cancel = row(
        ck::editor::CancelPluginEdits, "Cancel", "Cancel Edits and return to Zoravuzaz", kEditor,
        "Cancel edits and return to Zoravuzaz", "", key(Qt::Key_Escape), "P", p.always);
    cancel.showLabel = true;
    cancel.canRun = p.idle;
    cancel.action = [h = &host](const CommandArgs&) { cancelAndReturn(*h); };

    registerInOrder(map, host, {std::move(apply), std::move(cancel)});
}

void registerAllCommands(CommandMap& map, CommandHost& host) {
    addCommonCommandsTo(map, host);
    addZoravuzazCommandsTo(map, host);
}

} // namespace commands
