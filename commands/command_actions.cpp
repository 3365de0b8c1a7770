/*
 * Turns a command into changes of the application, with the host as the only way to its state,
 * files and dialogs. An action typically reads a copy of the current edit or of a preset, changes
 * the copy and hands it back through the host. Changes to the stored UI state take effect for
 * others at publishUiState, which therefore comes after them. The remembered folders and author
 * are written straight into the host's record. A declined dialog ends the action without changing
 * the edit or a preset.
 */
#include "commands/command_actions.h"

#include "app/undo_history.h"
#include "presets/presets_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

namespace commands {
namespace {

constexpr const char* kInvalidPreset = "Error: Invalid Film Preset selected.";
constexpr const char* kCannotSave =
    "Error: Unable to save the Film Preset file.\nPlease check your storage permissions, then "
    "try again.";
constexpr const char* kFilter = "Film Preset files (*.mvpreset);;All files (*)";
constexpr const char* kImportFilter = "Film Preset files (*.mvpreset; *.json)";

// A preset named in the arguments wins over the selected one, and an empty name counts as none.
// The result can still be empty when nothing is selected, so callers test it before a lookup.
std::string presetIdOf(CommandHost& host, const CommandArgs& args) {
    if (args.presetId && !args.presetId->empty()) {
        return *args.presetId;
    }
    return host.selectedPresetId();
}

// The folder part as an absolute path: "/home/a/dusk.mvpreset" gives "/home/a". A relative path is
// resolved against the current directory.
std::string folderOf(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
}

} // namespace

std::string exportFileName(const std::string& caption) {
    std::string name = caption.empty() ? "Morvanta Film Preset" : caption;
    // Replaces one byte at a time, which keeps UTF-8 captions whole because the bytes of a
    // multi-byte character never equal an ASCII one. "Warm 1/2: dusk" becomes "Warm 1_2_ dusk",
    // then gets the extension.
    for (char& c : name) {
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return name + ".mvpreset";
}

// Starts from a blank record instead of clearing the current one, so whatever is not copied over
// falls back to its default. The raw processor choice is the one thing carried across.
void resetAllEdits(CommandHost& host) {
    EditSettings fresh;
    if (const auto current = host.currentEditSettings()) {
        fresh.rawProcessor = current->rawProcessor;
    }
    fresh.state = host.defaultState();
    // Computed from the record itself, so the state and the raw processor have to be in place
    // first.
    fresh.level = restoreLevel(fresh);
    fresh.reapplyEffectPresets = true;
    host.setEditSettings(fresh, true, false);
    host.publishUiState();
}

void restoreLastSession(CommandHost& host) {
    const auto last = host.loadLastState();
    if (!last) {
        return;
    }
    // The other fields of the current record are kept; without an edit context the state goes into
    // a blank record.
    EditSettings settings = host.currentEditSettings().value_or(EditSettings{});
    settings.state = *last;
    settings.level = RENDER_STATE;
    host.setEditSettings(settings, true, false);
    host.publishUiState();
}

void createPresetFromEdits(CommandHost& host) {
    std::string author = host.lastOperations().presetCreatorName;
    if (author.empty()) {
        const char* user = std::getenv("USER");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        author = user ? user : "";
    }
    const auto current = host.currentEditSettings();
    if (!current) {
        return;
    }
    const auto info = host.askPresetInfo(host.filmCaption(current->state.film.profile.id), author);
    if (info) {
        saveNewUserPreset(host, info->presetName, info->authorName);
    }
}

void saveNewUserPreset(CommandHost& host, const std::string& presetName,
                       const std::string& authorName) {
    // The dialog ran a nested event loop: the edit is read again.
    if (const auto current = host.currentEditSettings()) {
        // The preset takes the state as it is after the dialog, which may differ from the one its
        // proposed name came from.
        morvanta::Preset preset(current->state);
        preset.category = PresetsManager::kMine;
        preset.caption = presetName;
        preset.creator = authorName;
        if (!host.saveNewPreset(preset)) {
            // An unsaved preset is never selected.
            host.showError(kCannotSave);
            // Remembered after a failed save too, so the next dialog proposes the same author.
            host.lastOperations().presetCreatorName = authorName;
            return;
        }
        // The id exists only once saveNewPreset has given it, so the selection follows the save.
        host.uiState().editor.selection.selectedPresetId = preset.id;
    }
    host.uiState().editor.selection.presetCategory = "my_presets";
    host.publishUiState();
    host.lastOperations().presetCreatorName = authorName;
}

void exportPreset(CommandHost& host, const CommandArgs& args) {
    const std::string id = presetIdOf(host, args);
    // An empty id is never looked up; it ends in the same error as an unknown one.
    const auto preset = id.empty() ? std::nullopt : host.findPreset(id);
    if (!preset) {
        host.showError(kInvalidPreset);
        return;
    }
    const QString folder = QString::fromStdString(host.lastOperations().presetExportDir);
    // With no folder remembered yet, the proposal lies in the current directory.
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    const std::string proposal =
        dir.filePath(QString::fromStdString(exportFileName(preset->caption))).toStdString();
    QString chosen =
        QString::fromStdString(host.askSaveFileName("Export Film Preset", proposal, kFilter));
    if (chosen.isEmpty()) {
        return;
    }
    // The suffix is what follows the last dot, and the comparison is case-sensitive: "dusk.v2" has
    // the suffix "v2" and becomes "dusk.v2.mvpreset".
    if (QFileInfo(chosen).suffix().trimmed() != "mvpreset") {
        chosen += ".mvpreset";
    }
    // Remembered before the write, so the folder is proposed again even if saving fails.
    host.lastOperations().presetExportDir = folderOf(chosen.toStdString());
    if (!preset->save(chosen.toStdString(), host.presetCatalog())) {
        host.showError(kCannotSave);
    }
}

// Loads the file into a separate preset, stores that as a new one, and only then applies it. A
// failed load or save returns before applyPreset, so the edit stays as it was.
void importPreset(CommandHost& host) {
    const std::string chosen = host.askOpenFileName(
        "Import Film Preset", host.lastOperations().presetExportDir, kImportFilter);
    if (chosen.empty()) {
        return;
    }
    host.lastOperations().presetExportDir = folderOf(chosen);
    const auto current = host.currentEditSettings();
    if (!current) {
        return;
    }
    morvanta::Preset preset(current->state);
    if (!preset.load(chosen, host.presetCatalog())) {
        host.showError("Film Preset could not be loaded.");
        return;
    }
    // Set after loading, so the preset is stored among the imported ones whatever category the
    // load left in it.
    preset.category = PresetsManager::kImported;
    if (!host.saveNewPreset(preset)) {
        host.showError(kCannotSave);
        return;
    }
    host.uiState().editor.selection.selectedPresetId = preset.id;
    host.uiState().editor.selection.presetCategory = "imported_presets";
    host.applyPreset(preset.state);
    host.publishUiState();
}

// Needs the id in the arguments and, unlike export and delete, does not fall back to the selected
// preset. The id doubles as the path to save to, so a rename changes the caption and author inside
// the file while the file name and id stay.
void renamePreset(CommandHost& host, const CommandArgs& args) {
    auto preset = host.findPreset(args.presetId.value_or(""));
    if (!preset) {
        host.showError(kInvalidPreset);
        return;
    }
    const auto info = host.askPresetInfo(preset->caption, preset->creator);
    if (!info) {
        return;
    }
    preset->caption = info->presetName;
    preset->creator = info->authorName;
    if (!preset->save(preset->id, host.presetCatalog())) {
        host.showError(kCannotSave);
    }
    host.lastOperations().presetCreatorName = preset->creator;
    // Raised before publishing, because publishUiState emits a copy and then clears the flags.
    host.uiState().editor.presetsChanged = true;
    host.publishUiState();
}

void rewritePreset(CommandHost& host, const CommandArgs& args) {
    auto preset = host.findPreset(args.presetId.value_or(""));
    if (!preset) {
        host.showError(kInvalidPreset);
        return;
    }
    if (!host.confirm("Film Preset will be rewritten with current Edits.\n\nRewrite the Film "
                      "Preset?")) {
        return;
    }
    // Read after the question has been answered, so the state written is the one current at that
    // moment. The caption, author and id of the preset are kept.
    if (const auto current = host.currentEditSettings()) {
        preset->state = current->state;
    }
    if (!preset->save(preset->id, host.presetCatalog())) {
        host.showError(kCannotSave);
    }
    host.uiState().editor.presetsChanged = true;
    host.publishUiState();
}

void deletePreset(CommandHost& host, const CommandArgs& args) {
    const std::string id = presetIdOf(host, args);
    const auto preset = id.empty() ? std::nullopt : host.findPreset(id);
    if (!preset) {
        host.showError(kInvalidPreset);
        return;
    }
    // The preset is looked up beforehand because the question shows its caption, which the id
    // alone does not give.
    if (!host.confirm("Are you sure you want to delete the Film Preset \"" + preset->caption +
                      "\"?")) {
        return;
    }
    switch (host.deletePreset(id)) {
    case 1:
        host.showError("Could not delete Film Preset - file not found.");
        break;
    case 2:
        host.showError("Could not delete Film Preset - error while deleting the Film Preset file.");
        break;
    default:
        break;
    }
}

void toggleFavoritePreset(CommandHost& host) {
    const std::string id = host.selectedPresetId();
    if (id.empty()) {
        host.showError("Please select a Film Preset to add/remove favorite.");
        return;
    }
    // The built-in entries are passed over without a message.
    if (host.isBuiltinPreset(id)) {
        return;
    }
    host.setFavoritePreset(id, !host.isFavoritePreset(id));
    host.firePresetsRefresh();
}

// Closing stores the panel's name before clearing it, and opening puts it back: "Function Presets"
// moves to lastFunction on the first call and returns on the second.
void toggleFunctionPanel(CommandHost& host) {
    auto& panels = host.uiState().editor.panels;
    if (!panels.function.empty()) {
        panels.lastFunction = panels.function;
        panels.function.clear();
    } else {
        panels.function = panels.lastFunction;
    }
    host.publishUiState();
}

void toggleToolsPanel(CommandHost& host) {
    auto& panels = host.uiState().editor.panels;
    // Any non-empty name counts as open and is cleared; only an empty one opens "Tools".
    panels.tools = panels.tools.empty() ? "Tools" : "";
    host.publishUiState();
}

void toggleInspector(CommandHost& host) {
    auto& panels = host.uiState().editor.panels;
    if (panels.histogram) {
        panels.histogram = false;
    } else {
        panels.histogram = true;
        // The scopes just shown need the current image: re-emitted, no undo step.
        if (auto settings = host.currentEditSettings()) {
            settings->viewOnly = true;
            host.setEditSettings(*settings, true, true);
        }
    }
    host.publishUiState();
}

void toggleClipping(CommandHost& host) {
    auto& clipping = host.uiState().settings.clipping;
    // Flipped before the edit is emitted again, so a listener that reads the UI state during that
    // emission already finds the new value.
    clipping = !clipping;
    if (auto settings = host.currentEditSettings()) {
        settings->level = RENDER_STATE;
        settings->viewOnly = true;
        host.setEditSettings(*settings, true, true);
    }
    host.publishUiState();
}

// Sets the flag instead of flipping it, so repeated calls change nothing more; stopCompareOriginal
// is its counterpart. The edit record is not touched.
void startCompareOriginal(CommandHost& host) {
    host.uiState().editor.compareOriginal = true;
    host.publishUiState();
}

void stopCompareOriginal(CommandHost& host) {
    host.uiState().editor.compareOriginal = false;
    host.publishUiState();
}

void openOnlineManual(CommandHost& host) {
    host.openUrl(kOnlineManualUrl);
}

void reloadFilmProfiles(CommandHost& host) {
    if (!host.hasFilmProfiles()) {
        return;
    }
    if (auto settings = host.currentEditSettings()) {
        // Only the id is assigned here; bindProfiles has to follow before the record is handed
        // back, so that the state refers to the profile just chosen.
        settings->state.film.profile.id = host.defaultFilmProfileId();
        // The reference's folders come from the catalogue, never from what it held.
        host.bindProfiles(settings->state);
        host.setEditSettings(*settings, true, false);
    }
    host.uiState().editor.presetsChanged = true;
    host.publishUiState();
}

} // namespace commands
