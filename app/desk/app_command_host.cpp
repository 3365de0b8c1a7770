/*
 * Answers the commands' questions from the application's process-wide managers and passes their
 * requests on to them. It holds no state of its own, so a predicate gives the live value at the
 * moment it is asked. For Apply, applyInput gathers the current context, while bindProfiles,
 * renderFullResolution and saveLastState work on the state the caller passes in.
 */
#include "app/desk/app_command_host.h"

#include "app/app_paths.h"
#include "app/edit_manager.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "app/version.h"
#include "pipeline/morvanta_processor.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "presets/preset.h"
#include "presets/presets_manager.h"
#include "ui/dialogs.h"

int AppCommandHost::editorMode() const {
    return UIStateManager::instance().editorMode();
}

std::string AppCommandHost::leftPanel() const {
    return UIStateManager::instance().settings().settings().ui.editor.panels.function;
}

std::string AppCommandHost::selectedPresetId() const {
    return UIStateManager::instance().settings().settings().ui.editor.selection.selectedPresetId;
}

bool AppCommandHost::canUndo() const {
    return UndoHistory::instance().canUndo();
}

bool AppCommandHost::canRedo() const {
    return UndoHistory::instance().canRedo();
}

bool AppCommandHost::isBrandedPreset(const std::string& id) const {
    return PresetsManager::instance().is_branded_preset(id);
}

bool AppCommandHost::isBuiltinPreset(const std::string& id) const {
    return PresetsManager::instance().is_fixed_preset(id);
}

bool AppCommandHost::imageOpen() const {
    return EditManager::instance().has_current_context();
}

void AppCommandHost::subscribeChanges(std::function<void()> onChange,
                                      morvanta::rx::CompositeDisposable& subscriptions) {
    // Each subscription holds its own copy of the callback, so the caller's function object may go
    // away; anything it captured by reference must live until `subscriptions` ends them.
    subscriptions.add(UIStateManager::instance().uiStateObservable().subscribe(
        [onChange](const UIState&) { onChange(); }));
    subscriptions.add(EditManager::instance().settingsObservable().subscribe(
        [onChange](const EditSettings&) { onChange(); }));
}

void AppCommandHost::showNotification(const std::string& text) {
    UIStateManager::instance().showNotification(text);
}

QWidget* AppCommandHost::mainWindow() const {
    return UIStateManager::instance().mainWindow();
}

void AppCommandHost::showError(const std::string& text) {
    showErrorMessage(QString::fromStdString(text));
}

std::optional<commands::ApplyInput> AppCommandHost::applyInput() const {
    // A factory that made another EditRenderer type would break the unchecked cast below.
    EditContext* context = EditManager::instance().current_context_opt();
    if (!context) {
        return std::nullopt;
    }
    // The edit manager's renderers are the pipeline's: start-up installs that factory.
    const auto& renderer = static_cast<const Renderer&>(*context->renderer);
    // The settings are copied, so edits made after this call do not change what the caller
    // received.
    return commands::ApplyInput{context->path, renderer.getWorkingSource(),
                                renderer.getSourceBitDepth(), context->settings};
}

cv::Mat AppCommandHost::renderFullResolution(const cv::Mat& rgba, const morvanta::State& state) {
    MorvantaProcessor engine(rgba);
    // Working on a copy keeps the engine away from the caller's state object.
    morvanta::State copy = state;
    engine.filmProcess(copy, true);
    // The engine is destroyed when this returns; the clone has pixels of its own and does not
    // depend on the engine's buffer.
    return engine.getOutputImage().clone();
}

void AppCommandHost::bindProfiles(morvanta::State& state) {
    morvanta::platform::CoreAssetsManager::instance().bind_profiles(state);
}

std::string AppCommandHost::filmCaption(const std::string& id) const {
    return morvanta::platform::CoreAssetsManager::instance().film_caption_by_id(id);
}

std::string AppCommandHost::printCaption(const std::string& id) const {
    return morvanta::platform::CoreAssetsManager::instance().print_caption_by_id(id);
}

std::string AppCommandHost::appVersionString() const {
    // The leading :: names the free function; without it the member would call itself without end.
    return ::appVersionString();
}

bool AppCommandHost::saveLastState(const morvanta::State& state) {
    // Asking for the path also creates the presets folder when it is missing, so a first save has
    // somewhere to go.
    return morvanta::Preset(state).save(lastStatePresetPath());
}
