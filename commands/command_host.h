// What the commands read of the application and ask of it: the live state their predicates test,
// the notice of every UI-state or edit-settings emission (which refreshes the enabled states), the
// toast and the main window. Start-up installs the one over the application's stores. GUI thread.
#pragma once

#include "app/edit_settings.h"
#include "app/settings_records.h"
#include "commands/hotkey.h"
#include "core/rx/disposable.h"
#include "platform/file_replace.h"
#include "presets/preset.h"
#include "presets/preset_catalog.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class IccProfileManager;
class QWidget;

namespace commands {

// What Apply takes from the current edit context.
// What the preset info dialog gave back.
struct PresetInfo {
    std::string presetName;
    std::string authorName;
};

struct ApplyInput {
    std::string path;      // the file the editor was started with
    cv::Mat workingSource; // the loaded image after crop, in the working space; empty until loaded
    int bitDepth = 8;      // of the working source: 16 or 8
    EditSettings settings; // a copy
    // The file as it was opened; none when it could not be read then.
    std::optional<morvanta::utils::FileIdentity> opened;
};

class CommandHost {
public:
    virtual ~CommandHost() = default;

    // UIState's editorMode; 0 is idle.
    virtual int editorMode() const = 0;
    // The left panel ("function" of the editor's panels), e.g. "Function Presets".
    virtual std::string leftPanel() const = 0;
    // The head of the editor's selection: the selected preset id, empty when none.
    virtual std::string selectedPresetId() const = 0;
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
    // A preset shipped with the program.
    virtual bool isBrandedPreset(const std::string& id) const = 0;
    // One of the two built-in entries, Last Edits and Original.
    virtual bool isBuiltinPreset(const std::string& id) const = 0;
    // An edit context with a renderer is current.
    virtual bool imageOpen() const = 0;

    // Calls `onChange` after every UI-state and edit-settings emission; the subscriptions go into
    // `subscriptions`, which ends them.
    virtual void subscribeChanges(std::function<void()> onChange,
                                  morvanta::rx::CompositeDisposable& subscriptions) = 0;
    virtual void showNotification(const std::string& text) = 0;
    // The main window registered with the UI state store; null when none is.
    virtual QWidget* mainWindow() const = 0;
    // Tells the user why something failed (a message dialog).
    virtual void showError(const std::string& text) = 0;

    // Nothing when no edit context with a renderer is current.
    virtual std::optional<ApplyInput> applyInput() const = 0;
    // The film engine over the whole image: CV_32FC4 RGBA in, the rendered CV_32FC4 out, empty
    // when it produced nothing; a standard exception when processing fails. Taken by value: the
    // caller's only reference lets the engine drop the host copy once it is uploaded.
    virtual cv::Mat renderFullResolution(cv::Mat rgba, const morvanta::State& state) = 0;
    // The state's profiles bound to the user's storages before rendering.
    virtual void bindProfiles(morvanta::State& state) = 0;
    // What preset files are read and written over.
    virtual const morvanta::PresetCatalog& presetCatalog() const = 0;
    // The colour profiles Apply converts and tags the written image with.
    virtual IccProfileManager& iccProfiles() = 0;
    // Display captions; empty when the id is unknown or none is chosen.
    virtual std::string filmCaption(const std::string& id) const = 0;
    virtual std::string printCaption(const std::string& id) const = 0;
    // The version shown to users.
    virtual std::string appVersionString() const = 0;
    // Stores the state as the last-state preset the next image starts from.
    virtual bool saveLastState(const morvanta::State& state) = 0;

    // The stored UI state, changed in place; publishUiState emits a copy and clears its flags.
    virtual UIState& uiState() = 0;
    // Remembered folders and author; changed in memory, saved with the settings.
    virtual LastOperations& lastOperations() = 0;
    virtual void publishUiState() = 0;
    // Tells the presets list to read its entries again.
    virtual void firePresetsRefresh() = 0;
    // A copy of the current edit record; nothing without an edit context.
    virtual std::optional<EditSettings> currentEditSettings() const = 0;
    // Replaces the current edit record, its flags and level included.
    virtual void setEditSettings(const EditSettings& settings, bool notify,
                                 bool skipToolRefresh) = 0;
    // A preset's state into the edit, the locked records kept.
    virtual void applyPreset(const morvanta::State& state) = 0;
    // The application's default look, bound to the catalogue's default profiles.
    virtual morvanta::State defaultState() const = 0;
    // The last-state preset's state; nothing when it cannot be read.
    virtual std::optional<morvanta::State> loadLastState() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;

    // A copy of the listed preset with that id; nothing when none has it.
    virtual std::optional<morvanta::Preset> findPreset(const std::string& id) = 0;
    // Stores the preset under a new file by its category, giving it its id; false when not saved.
    virtual bool saveNewPreset(morvanta::Preset& preset) = 0;
    // 0 deleted, 1 file not found, 2 the file could not be removed.
    virtual int deletePreset(const std::string& id) = 0;
    virtual bool isFavoritePreset(const std::string& id) const = 0;
    // Also saves the favourites file.
    virtual void setFavoritePreset(const std::string& id, bool favorite) = 0;

    virtual bool hasFilmProfiles() const = 0;
    virtual std::string defaultFilmProfileId() const = 0;

    // Modal questions: nothing, false or an empty path when the user declined.
    virtual std::optional<PresetInfo> askPresetInfo(const std::string& presetName,
                                                    const std::string& authorName) = 0;
    // Yes/No with the default texts.
    virtual bool confirm(const std::string& text) = 0;
    virtual std::string askSaveFileName(const std::string& caption, const std::string& path,
                                        const std::string& filter) = 0;
    virtual std::string askOpenFileName(const std::string& caption, const std::string& folder,
                                        const std::string& filter) = 0;
    // Preferences on its first section and the shortcut sheet of `rows`, centred over the main
    // window.
    virtual void showPreferences() = 0;
    virtual void showHotkeys(const std::vector<HotkeySheetGroup>& rows) = 0;
    // In the system browser.
    virtual void openUrl(const std::string& url) = 0;
    // The profile updater to its end, then the profile reload.
    virtual void runProfileUpdater() = 0;
    // Starts the application update check.
    virtual void checkForUpdates() = 0;
};

} // namespace commands
