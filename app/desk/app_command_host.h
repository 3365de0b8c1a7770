// The commands' view of the editor: the UI state store, the undo history, the presets, the edit
// manager with its renderer, the film engine and the profile catalogue. GUI thread.
#pragma once

#include "app/commands/command_host.h"

class AppCommandHost final : public commands::CommandHost {
public:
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
    cv::Mat renderFullResolution(const cv::Mat& rgba, const morvanta::State& state) override;
    void bindProfiles(morvanta::State& state) override;
    std::string filmCaption(const std::string& id) const override;
    std::string printCaption(const std::string& id) const override;
    std::string appVersionString() const override;
    bool saveLastState(const morvanta::State& state) override;
};
