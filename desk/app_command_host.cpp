/*
 * Gives the application's commands one object through which they read state, change it and ask the
 * user, by forwarding calls to the service that owns the matter. Settings and favourites come from
 * the UI manager, the open picture from the edit manager, presets from the presets manager and
 * film data from the assets manager. Changes reach the commands through subscribeChanges(), while
 * edits made through uiState() are announced by publishUiState(). Dialogs run here and block until
 * closed, so those calls belong on the GUI thread.
 */
#include "desk/app_command_host.h"

#include "app/app_paths.h"
#include "app/edit_manager.h"
#include "app/logger.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "app/update_check_service.h"
#include "app/version.h"
#include "commands/plugin_commands.h"
#include "desk/startup.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "presets/preset.h"
#include "presets/presets_manager.h"
#include "ui/dialogs.h"
#include "ui/preset_info_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/stock_updater_launch.h"
#include "ui/workspace/hotkey_sheet_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>
#include <QUrl>

AppCommandHost::AppCommandHost(UIStateManager& ui, EditManager& edits, UndoHistory& history,
                               PresetsManager& presets, UpdateCheckService& updates,
                               IccProfileManager& profiles, ProcessingGuard& guard,
                               morvanta::platform::CoreAssetsManager& films)
    : m_ui(ui)
    , m_edits(edits)
    , m_history(history)
    , m_presets(presets)
    , m_updates(updates)
    , m_profiles(profiles)
    , m_guard(guard)
    , m_films(films) {}

int AppCommandHost::editorMode() const {
    return m_ui.editorMode();
}

std::string AppCommandHost::leftPanel() const {
    return m_ui.settings().settings().ui.editor.panels.function;
}

std::string AppCommandHost::selectedPresetId() const {
    return m_ui.settings().settings().ui.editor.selection.selectedPresetId;
}

bool AppCommandHost::canUndo() const {
    return m_history.canUndo();
}

bool AppCommandHost::canRedo() const {
    return m_history.canRedo();
}

bool AppCommandHost::isBrandedPreset(const std::string& id) const {
    return m_presets.is_branded_preset(id);
}

bool AppCommandHost::isBuiltinPreset(const std::string& id) const {
    // What the commands call built-in is what the manager calls fixed; branded presets are a
    // separate question.
    return m_presets.is_fixed_preset(id);
}

bool AppCommandHost::imageOpen() const {
    // A file that gave no picture has nothing to apply.
    return m_edits.has_current_context() && m_edits.open_error().empty();
}

void AppCommandHost::subscribeChanges(std::function<void()> onChange,
                                      morvanta::rx::CompositeDisposable& subscriptions) {
    // Both streams feed the same callback, which is not told what changed and so has to read the
    // state again through the host. The caller's composite holds both subscriptions and so decides
    // how long they last.
    subscriptions.add(
        m_ui.uiStateObservable().subscribe([onChange](const UIState&) { onChange(); }));
    subscriptions.add(
        m_edits.settingsObservable().subscribe([onChange](const EditSettings&) { onChange(); }));
}

void AppCommandHost::showNotification(const std::string& text) {
    m_ui.showNotification(text);
}

QWidget* AppCommandHost::mainWindow() const {
    // Null when no main window is set or it is not a widget; the file dialogs below then open
    // without a parent.
    return qobject_cast<QWidget*>(m_ui.mainWindow());
}

void AppCommandHost::showError(const std::string& text) {
    showErrorMessage(QString::fromStdString(text));
}

std::optional<commands::ApplyInput> AppCommandHost::applyInput() const {
    EditContext* context = m_edits.current_context_opt();
    // Only the context is tested here. A file that gave no picture may still have one, and
    // imageOpen() is what rules that out.
    if (!context) {
        return std::nullopt;
    }
    // The edit manager's renderers are the pipeline's: start-up installs that factory.
    const auto& renderer = static_cast<const Renderer&>(*context->renderer);
    // All values come from one context, so picture, bit depth and settings belong together. The
    // braces fill by position: their order must match the members of ApplyInput.
    return commands::ApplyInput{context->path, renderer.getWorkingSource(),
                                renderer.getSourceBitDepth(), context->settings, context->opened};
}

cv::Mat AppCommandHost::renderFullResolution(cv::Mat rgba, const morvanta::State& state) {
    // A cv::Mat passed by value copies only its header, so the pixels stay shared with the
    // caller's Mat unless the caller moved or cloned it.
    return commands::renderWithFilmEngine(std::move(rgba), state, m_guard, m_films);
}

IccProfileManager& AppCommandHost::iccProfiles() {
    return m_profiles;
}

void AppCommandHost::bindProfiles(morvanta::State& state) {
    m_films.bind_profiles(state);
}

const morvanta::PresetCatalog& AppCommandHost::presetCatalog() const {
    return m_presets.catalog();
}

std::string AppCommandHost::filmCaption(const std::string& id) const {
    return m_films.film_caption_by_id(id);
}

std::string AppCommandHost::printCaption(const std::string& id) const {
    return m_films.print_caption_by_id(id);
}

std::string AppCommandHost::appVersionString() const {
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::appVersionString();
}

bool AppCommandHost::saveLastState(const morvanta::State& state) {
    return morvanta::Preset(state).save(lastStatePresetPath(), m_presets.catalog());
}

UIState& AppCommandHost::uiState() {
    // A writable reference: assigning through it raises no notification, so publishUiState() is
    // the step that follows a change.
    return m_ui.settings().settings().ui;
}

LastOperations& AppCommandHost::lastOperations() {
    return m_ui.settings().settings().last;
}

void AppCommandHost::publishUiState() {
    m_ui.publishUiState();
}

void AppCommandHost::firePresetsRefresh() {
    m_ui.firePresetsRefresh();
}

std::optional<EditSettings> AppCommandHost::currentEditSettings() const {
    if (const EditSettings* settings = m_edits.current_edit_settings()) {
        // The caller gets a copy to change; it takes effect only when handed back through
        // setEditSettings().
        return *settings;
    }
    return std::nullopt;
}

void AppCommandHost::setEditSettings(const EditSettings& settings, bool notify,
                                     bool skipToolRefresh) {
    m_edits.set_edit_settings(settings, notify, skipToolRefresh);
}

void AppCommandHost::applyPreset(const morvanta::State& state) {
    m_edits.apply_preset(state);
}

morvanta::State AppCommandHost::defaultState() const {
    morvanta::State state;
    // m_films serves as the profile catalogue. A fresh State is filled on each call, so the
    // settings of the open edit are not replaced.
    morvanta::make_default_state(state, m_films);
    return state;
}

std::optional<morvanta::State> AppCommandHost::loadLastState() {
    return m_edits.load_last_state();
}

void AppCommandHost::undo() {
    m_history.undo();
}

void AppCommandHost::redo() {
    m_history.redo();
}

std::optional<morvanta::Preset> AppCommandHost::findPreset(const std::string& id) {
    return m_presets.find_preset(id);
}

bool AppCommandHost::saveNewPreset(morvanta::Preset& preset) {
    return m_presets.save_new_preset(preset);
}

int AppCommandHost::deletePreset(const std::string& id) {
    return m_presets.delete_preset(id);
}

bool AppCommandHost::isFavoritePreset(const std::string& id) const {
    return m_ui.settings().isFavoritePreset(id);
}

void AppCommandHost::setFavoritePreset(const std::string& id, bool favorite) {
    m_ui.settings().setFavoritePreset(id, favorite);
}

bool AppCommandHost::hasFilmProfiles() const {
    return m_films.has_film_profiles();
}

std::string AppCommandHost::defaultFilmProfileId() const {
    // A static call that does not consult m_films, so an id returned here is no sign that the
    // profile is stored; hasFilmProfiles() asks the instance.
    return morvanta::platform::CoreAssetsManager::default_film_profile_id();
}

std::optional<commands::PresetInfo> AppCommandHost::askPresetInfo(const std::string& presetName,
                                                                  const std::string& authorName) {
    PresetInfoDialog dialog(QString::fromStdString(presetName), QString::fromStdString(authorName));
    // A dismissed dialog gives nullopt, which callers can tell apart from accepted but empty
    // names.
    if (!runDialog(dialog)) {
        return std::nullopt;
    }
    return commands::PresetInfo{dialog.presetName().toStdString(),
                                dialog.authorName().toStdString()};
}

bool AppCommandHost::confirm(const std::string& text) {
    return showConfirmation(QString::fromStdString(text));
}

std::string AppCommandHost::askSaveFileName(const std::string& caption, const std::string& path,
                                            const std::string& filter) {
    // Qt returns a null string when the user cancels, which becomes an empty std::string, so
    // callers test for empty. The path may be a folder to start in or a full file name to suggest.
    return QFileDialog::getSaveFileName(mainWindow(), QString::fromStdString(caption),
                                        QString::fromStdString(path),
                                        QString::fromStdString(filter))
        .toStdString();
}

std::string AppCommandHost::askOpenFileName(const std::string& caption, const std::string& folder,
                                            const std::string& filter) {
    // As with saving, an empty result means that the user cancelled.
    return QFileDialog::getOpenFileName(mainWindow(), QString::fromStdString(caption),
                                        QString::fromStdString(folder),
                                        QString::fromStdString(filter))
        .toStdString();
}

void AppCommandHost::showPreferences() {
    QWidget* window = mainWindow();
    SettingsDialog dialog(
        window, QString(),
        SettingsServices{
            m_ui.settings(), m_ui, morvanta::DeviceManager::instance(), Logger::instance(),
            // Queued, as the command runs it: the updater starts after the click returns.
            [this] {
                // The zero-delay timer fires from the event loop, and exec() below runs its own,
                // so the updater can start while this dialog is still open. With qApp as the
                // context object, Qt drops the call if the application object is destroyed first.
                QTimer::singleShot(0, Qt::PreciseTimer, qApp, [this] { runProfileUpdater(); });
            }});
    centerDialogOver(&dialog, window);
    dialog.exec();
}

void AppCommandHost::showHotkeys(const std::vector<commands::HotkeySheetGroup>& rows) {
    QWidget* window = mainWindow();
    HotkeySheetDialog dialog(window, rows);
    // Positioned before exec(), which shows the dialog and returns only once it is closed.
    centerDialogOver(&dialog, window);
    dialog.exec();
}

void AppCommandHost::openUrl(const std::string& url) {
    // TolerantMode lets Qt correct small mistakes such as unescaped spaces. The result of opening
    // is not passed on, so callers cannot tell whether a browser appeared.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
}

void AppCommandHost::runProfileUpdater() {
    showWidget_StockUpdater(m_ui, m_guard, m_films);
}

void AppCommandHost::checkForUpdates() {
    m_updates.checkForUpdates();
}
