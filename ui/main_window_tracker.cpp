/*
 * Registers the main window with the UI state and attaches one follower object to it. The follower
 * stores screen name and pixel ratio on show and screen events, while a separate connection
 * reports screen changes of the native window.
 */
#include "ui/main_window_tracker.h"

#include "app/ui_state_manager.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Empty until the window has a native handle with a screen.
std::string screenNameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle && handle->screen() ? handle->screen()->name().toStdString() : std::string();
}

constexpr const char* kFollowerName = "main window screen follower";

// Lives as the window's child, so it goes with the window; found again by its name.
class ScreenFollower : public QObject {
public:
    ScreenFollower(UIStateManager& ui, QWidget* window)
        : QObject(window)
        , m_ui(ui)
        , m_window(window) {
        setObjectName(kFollowerName);
        window->installEventFilter(this);
    }

    void store() {
        // A follower stays on its window after another becomes the main one; this test keeps it
        // from overwriting the new window's values.
        if (m_window && m_ui.mainWindow() == m_window) {
            m_ui.setScreen(screenNameOf(*m_window),
                           static_cast<float>(m_window->devicePixelRatioF()));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window &&
            (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)) {
            store();
        }
        // The event is only observed; the window still handles it.
        return false;
    }

private:
    UIStateManager& m_ui;
    QPointer<QWidget> m_window;
};

} // namespace

void followMainWindow(UIStateManager& ui, QWidget* window) {
    ui.setMainWindow(window);
    if (!window) {
        return;
    }
    // Looked up by name because ScreenFollower has no Q_OBJECT for findChild to match; no other
    // direct child may use that name.
    auto* follower = static_cast<ScreenFollower*>(
        window->findChild<QObject*>(kFollowerName, Qt::FindDirectChildrenOnly));
    if (!follower) {
        // The connection is made only along with a new follower, so repeated calls for one window
        // don't report each change twice.
        follower = new ScreenFollower(ui, window);
        if (window->windowHandle()) {
            QObject::connect(window->windowHandle(), &QWindow::screenChanged, follower,
                             [&ui, window](QScreen* screen) {
                                 if (screen) {
                                     ui.screenChanged(
                                         screen->name().toStdString(),
                                         static_cast<float>(window->devicePixelRatioF()));
                                 }
                             });
        }
    }
    follower->store();
}
