#include "app/ui_state_manager.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {
constexpr int kNotificationMs = 2000;
}

UIStateManager& UIStateManager::instance() {
    // The store first, so that it outlives the manager.
    SettingsStore& store = SettingsStore::instance();
    static UIStateManager manager(store);
    return manager;
}

UIStateManager::UIStateManager(SettingsStore& store)
    : m_store(store) {}

UIStateManager::~UIStateManager() = default;

void UIStateManager::publishUiState() {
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
    if (!m_mainWindow || !m_presenter) {
        return;
    }
    // One toast at a time: stacked toasts at one place would hide each other's text.
    if (m_toast) {
        m_toast->hide();
        m_toast->deleteLater();
    }
    m_toast = m_presenter(m_mainWindow, QString::fromStdString(text), kNotificationMs);
}

void UIStateManager::setNotificationPresenter(NotificationPresenter presenter) {
    m_presenter = std::move(presenter);
}

void UIStateManager::setMainWindow(QWidget* window) {
    m_mainWindow = window;
    if (window && window->windowHandle()) {
        connect(window->windowHandle(), &QWindow::screenChanged, window,
                [this](QScreen* screen) { onScreenChanged(screen); });
    }
}

std::string UIStateManager::currentScreenName() const {
    if (!m_mainWindow || !m_mainWindow->windowHandle() || !m_mainWindow->windowHandle()->screen()) {
        return {};
    }
    return m_mainWindow->windowHandle()->screen()->name().toStdString();
}

float UIStateManager::devicePixelRatio() const {
    return m_mainWindow ? static_cast<float>(m_mainWindow->devicePixelRatioF()) : 2.0f;
}

void UIStateManager::setDisplayProfileReloader(std::function<void()> reload) {
    m_reloadDisplayProfiles = std::move(reload);
}

void UIStateManager::onScreenChanged(QScreen* screen) {
    if (!screen) {
        return;
    }
    const std::string name = screen->name().toStdString();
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
    if (!known(sortKeys, selection.presetSorting)) {
        selection.presetSorting = defaultSort;
    }
    if (!known(categoryKeys, selection.presetCategory)) {
        selection.presetCategory = defaultCategory;
    }
}
