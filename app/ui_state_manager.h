// The hub through which the editor's widgets share UI state: publishes the settings store's
// UIState, knows the main window, shows toasts over it and follows the screen it is on. GUI
// thread; subjects deliver on the emitting thread.
#pragma once

#include "app/settings_store.h"
#include "core/rx/subject.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QScreen;

class UIStateManager : public QObject {
    Q_OBJECT
public:
    // Makes and shows a toast over `parent` for `milliseconds`; the ui library installs it at
    // start-up (the toast widget lives there).
    using NotificationPresenter =
        std::function<QWidget*(QWidget* parent, const QString& text, int milliseconds)>;

    static UIStateManager& instance();

    // Over the given store; the editor uses instance(), tests make their own.
    explicit UIStateManager(SettingsStore& store);
    ~UIStateManager() override;

    SettingsStore& settings() { return m_store; }

    // Emits a copy of the stored UIState, then clears its change flags, so each flag travels in
    // exactly one emission.
    void publishUiState();
    int editorMode() const;
    void firePresetsRefresh();

    // Emits the text; with a main window and a presenter also shows a toast for 2000 ms, which
    // replaces the one shown before.
    void showNotification(const std::string& text);
    void setNotificationPresenter(NotificationPresenter presenter);

    // Follows the window's screen when it already has a native window.
    void setMainWindow(QWidget* window);
    QWidget* mainWindow() const { return m_mainWindow.data(); }
    std::string currentScreenName() const;
    // The main window's device pixel ratio; 2.0 without one.
    float devicePixelRatio() const;

    // Reloads the display colour profiles before the screen name is emitted; installed at
    // start-up by whoever owns them.
    void setDisplayProfileReloader(std::function<void()> reload);

    morvanta::rx::Observable<UIState> uiStateObservable() const;
    morvanta::rx::Observable<int> presetsRefreshObservable() const;
    morvanta::rx::Observable<std::string> notificationObservable() const;
    morvanta::rx::Observable<std::string> screenObservable() const;

public slots:
    void onScreenChanged(QScreen* screen);

private:
    SettingsStore& m_store;
    morvanta::rx::PublishSubject<UIState> m_uiState;
    morvanta::rx::PublishSubject<int> m_presetsRefresh;
    morvanta::rx::PublishSubject<std::string> m_notification;
    morvanta::rx::PublishSubject<std::string> m_screen;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_toast;
    NotificationPresenter m_presenter;
    std::function<void()> m_reloadDisplayProfiles;
};

// Start-up check of the saved preset selection: a sorting or category that is not among the
// known keys is replaced by the default. Nothing is published.
void initializeUiState(UIState& state, const std::vector<std::string>& sortKeys,
                       std::string_view defaultSort, const std::vector<std::string>& categoryKeys,
                       std::string_view defaultCategory);
