// The commands' view of the editor: the UI state store, the undo history, the presets, the edit
// manager with its renderer, the film engine and the profile catalogue. GUI thread.
#pragma once

#include "commands/command_host.h"

class EditManager;
class IccProfileManager;
class PresetsManager;
struct ProcessingGuard;
class UIStateManager;
class UndoHistory;
class UpdateCheckService;

namespace morvanta::platform {
class CoreAssetsManager;
}

// Owns none of what it works on: each service arrives as a reference and must outlive this object.
// The composition root ensures that by declaring its host after those services and its command
// manager last; members are destroyed in reverse order, so the commands go first, then the root's
// hold on this host, then the services.
class AppCommandHost final : public commands::CommandHost {
public:
    // Binds references, so each argument must be a live object already. The root therefore builds
    // this host only after the edit manager, history, presets, update service and profiles exist.
    AppCommandHost(UIStateManager& ui, EditManager& edits, UndoHistory& history,
                   PresetsManager& presets, UpdateCheckService& updates,
                   IccProfileManager& profiles, ProcessingGuard& guard,
                   morvanta::platform::CoreAssetsManager& films);

    int editorMode() const override;
    std::string leftPanel() const override;
    std::string selectedPresetId() const override;
    bool canUndo() const override;
    bool canRedo() const override;
    bool isBrandedPreset(const std::string& id) const override;
    bool isBuiltinPreset(const std::string& id) const override;
    bool imageOpen() const override;
    void subscribeChanges(std::function<void()> onChange,
                          morvanta::rx::CompositeDisposable& subscriptions) override;
    void showNotification(const std::string& text) override;
    QWidget* mainWindow() const override;
    void showError(const std::string& text) override;
    std::optional<commands::ApplyInput> applyInput() const override;
    // Taking `rgba` by value copies only the matrix header; the pixels stay shared with the
    // caller's image, so writing into them in place would change that image too.
    cv::Mat renderFullResolution(cv::Mat rgba, const morvanta::State& state) override;
    // Works on the caller's `state` in place and returns nothing, so there is no result to test.
    void bindProfiles(morvanta::State& state) override;
    const morvanta::PresetCatalog& presetCatalog() const override;
    IccProfileManager& iccProfiles() override;
    std::string filmCaption(const std::string& id) const override;
    std::string printCaption(const std::string& id) const override;
    std::string appVersionString() const override;
    bool saveLastState(const morvanta::State& state) override;
    UIState& uiState() override;
    LastOperations& lastOperations() override;
    void publishUiState() override;
    void firePresetsRefresh() override;
    // Returned by value, so it stays usable after the document changes, but editing it alters
    // nothing until it is handed to `setEditSettings`.
    std::optional<EditSettings> currentEditSettings() const override;
    // The two flags are adjacent bools: swapping them at a call still compiles.
    void setEditSettings(const EditSettings& settings, bool notify, bool skipToolRefresh) override;
    void applyPreset(const morvanta::State& state) override;
    morvanta::State defaultState() const override;
    std::optional<morvanta::State> loadLastState() override;
    void undo() override;
    void redo() override;
    std::optional<morvanta::Preset> findPreset(const std::string& id) override;
    // The preset is passed by mutable reference, so callers should not assume it is unchanged
    // afterwards.
    bool saveNewPreset(morvanta::Preset& preset) override;
    int deletePreset(const std::string& id) override;
    bool isFavoritePreset(const std::string& id) const override;
    void setFavoritePreset(const std::string& id, bool favorite) override;
    bool hasFilmProfiles() const override;
    std::string defaultFilmProfileId() const override;
    // An empty optional is distinct from a `PresetInfo` whose fields are empty, so test it before
    // reading.
    std::optional<commands::PresetInfo> askPresetInfo(const std::string& presetName,
                                                      const std::string& authorName) override;
    bool confirm(const std::string& text) override;
    std::string askSaveFileName(const std::string& caption, const std::string& path,
                                const std::string& filter) override;
    std::string askOpenFileName(const std::string& caption, const std::string& folder,
                                const std::string& filter) override;
    void showPreferences() override;
    void showHotkeys(const std::vector<commands::HotkeySheetGroup>& rows) override;
    void openUrl(const std::string& url) override;
    void runProfileUpdater() override;
    void checkForUpdates() override;

private:
    UIStateManager& m_ui;
    EditManager& m_edits;
    UndoHistory& m_history;
    PresetsManager& m_presets;
    UpdateCheckService& m_updates;
    IccProfileManager& m_profiles;
    // A plain reference, unlike the shared pointers that renderers hold, so this host does not
    // keep the guard alive.
    ProcessingGuard& m_guard;
    morvanta::platform::CoreAssetsManager& m_films;
};
