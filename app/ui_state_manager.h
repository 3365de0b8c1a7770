// The hub through which the editor's widgets share UI state: publishes the settings store's
// UIState, knows the main window and the screen it is on (which ui's followMainWindow tells it)
// and has toasts shown over it. No widgets: the window is held as an object, the toasts are
// made by the presenter ui installs. GUI thread; subjects deliver on the emitting thread.
#pragma once

#include "app/settings_store.h"
#include "core/rx/subject.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class UIStateManager : public QObject {
    Q_OBJECT
public:
    // Shows a toast with the text over the main window, replacing the one shown before; the ui
    // library installs it at start-up (the toast widget lives there).
    using NotificationPresenter = std::function<void(QObject* window, const std::string& text)>;

    // Over the given store, which outlives it; the editor's application object owns both.
    explicit UIStateManager(SettingsStore& store);
    ~UIStateManager() override;

    SettingsStore& settings() { return m_store; }

    // Emits a copy of the stored UIState, then clears its change flags, so each flag travels in
    // exactly one emission.
    void publishUiState();
    int editorMode() const;
    void firePresetsRefresh();

    // Emits the text; with a main window and a presenter also has it shown as a toast.
    void showNotification(const std::string& text);
    void setNotificationPresenter(NotificationPresenter presenter);

    // The window only; its screen comes with setScreen (ui's followMainWindow does both).
    void setMainWindow(QObject* window);
    QObject* mainWindow() const { return m_mainWindow.data(); }
    // The main window's screen as last told; empty without a window.
    std::string currentScreenName() const;
    // The main window's device pixel ratio as last told; 2.0 without a window or before a
    // screen was told.
    float devicePixelRatio() const;
    // The main window is on this screen at this pixel ratio; nothing is reloaded or emitted.
    void setScreen(const std::string& name, float devicePixelRatio);
    // The main window moved to this screen: stores it and, unless the profiles were last reloaded
    // for this screen, reloads the display profiles, then emits the name.
    void screenChanged(const std::string& name, float devicePixelRatio);

    // Reloads the display colour profiles before the screen name is emitted; installed at
    // start-up by whoever owns them.
    void setDisplayProfileReloader(std::function<void()> reload);

    morvanta::rx::Observable<UIState> uiStateObservable() const;
    morvanta::rx::Observable<int> presetsRefreshObservable() const;
    morvanta::rx::Observable<std::string> notificationObservable() const;
    morvanta::rx::Observable<std::string> screenObservable() const;

private:
    SettingsStore& m_store;
    morvanta::rx::PublishSubject<UIState> m_uiState;
    morvanta::rx::PublishSubject<int> m_presetsRefresh;
    morvanta::rx::PublishSubject<std::string> m_notification;
    morvanta::rx::PublishSubject<std::string> m_screen;
    QPointer<QObject> m_mainWindow;
    std::string m_screenName;
    // The screen the display profiles were last reloaded for; none before the first change (the
    // start loads them unasked). A screen may have no name.
    std::optional<std::string> m_profilesScreen;
    float m_devicePixelRatio = 2.0f;
    NotificationPresenter m_presenter;
    std::function<void()> m_reloadDisplayProfiles;
};

// Start-up check of the saved preset selection: a sorting or category that is not among the
// known keys is replaced by the default. Nothing is published.
void initializeUiState(UIState& state, const std::vector<std::string>& sortKeys,
                       std::string_view defaultSort, const std::vector<std::string>& categoryKeys,
                       std::string_view defaultCategory);
