/*
 * Passes UI state, screen changes, preset refreshes and notifications on to subscribers through
 * four subjects. It keeps no UIState of its own: callers change the store's record and
 * publishUiState() sends out a copy. Screen name and pixel ratio are held apart from the window
 * and count only while it exists.
 */
#include "app/ui_state_manager.h"

#include <algorithm>

UIStateManager::UIStateManager(SettingsStore& store)
    : m_store(store) {}

UIStateManager::~UIStateManager() = default;

void UIStateManager::publishUiState() {
    // The shared values go first, so an observer that starts a render finds the new clipping
    // value. The flags are cleared before the emission, so a flag set by an observer is kept for
    // the next publication and a nested one does not repeat the old flags.
    m_store.refreshSharedValues();
    const UIState published = m_store.settings().ui;
    m_store.settings().ui.editor.clearChangeFlags();
    m_uiState.on_next(published);
}

int UIStateManager::editorMode() const {
    return m_store.settings().ui.editor.editorMode;
}

void UIStateManager::firePresetsRefresh() {
    m_presetsRefresh.on_next(0);
}

void UIStateManager::showNotification(const std::string& text) {
    m_notification.on_next(text);
    // The QPointer turns null when the window is destroyed; a late message is then still emitted
    // but shows no toast.
    if (m_mainWindow && m_presenter) {
        m_presenter(m_mainWindow.data(), text);
    }
}

void UIStateManager::setNotificationPresenter(NotificationPresenter presenter) {
    m_presenter = std::move(presenter);
}

void UIStateManager::setMainWindow(QObject* window) {
    m_mainWindow = window;
    // What was told for the former window's screen must not pass for the new one's.
    m_screenName.clear();
    m_devicePixelRatio = 2.0f;
}

std::string UIStateManager::currentScreenName() const {
    return m_mainWindow ? m_screenName : std::string();
}

float UIStateManager::devicePixelRatio() const {
    return m_mainWindow ? m_devicePixelRatio : 2.0f;
}

void UIStateManager::setScreen(const std::string& name, float devicePixelRatio) {
    m_screenName = name;
    m_devicePixelRatio = devicePixelRatio;
}

void UIStateManager::setDisplayProfileReloader(std::function<void()> reload) {
    m_reloadDisplayProfiles = std::move(reload);
}

// The windowing system may tell the same screen again; the profiles are read once per change.
void UIStateManager::screenChanged(const std::string& name, float devicePixelRatio) {
    setScreen(name, devicePixelRatio);
    // Before the first change m_profilesScreen holds nothing and equals no name, not even an empty
    // one, so the first call gets through. A new pixel ratio on the same screen is already stored
    // above, without a reload or an emission.
    if (name == m_profilesScreen) {
        return;
    }
    m_profilesScreen = name;
    if (m_reloadDisplayProfiles) {
        m_reloadDisplayProfiles();
    }
    m_screen.on_next(name);
}

morvanta::rx::Observable<UIState> UIStateManager::uiStateObservable() const {
    return m_uiState.observable();
}

morvanta::rx::Observable<int> UIStateManager::presetsRefreshObservable() const {
    return m_presetsRefresh.observable();
}

morvanta::rx::Observable<std::string> UIStateManager::notificationObservable() const {
    return m_notification.observable();
}

morvanta::rx::Observable<std::string> UIStateManager::screenObservable() const {
    return m_screen.observable();
}

void initializeUiState(UIState& state, const std::vector<std::string>& sortKeys,
                       std::string_view defaultSort, const std::vector<std::string>& categoryKeys,
                       std::string_view defaultCategory) {
    const auto known = [](const std::vector<std::string>& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    auto& selection = state.editor.selection;
    // The saved key may not be among those offered now. The default itself is not looked up, so an
    // empty key list yields it as well.
    if (!known(sortKeys, selection.presetSorting)) {
        selection.presetSorting = defaultSort;
    }
    if (!known(categoryKeys, selection.presetCategory)) {
        selection.presetCategory = defaultCategory;
    }
}
