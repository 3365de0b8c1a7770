/*
 * Saves the window's rectangle with a screen index and restores it only if it still fits that
 * screen. Saving goes through windowPlacement into the settings store; restoring checks the stored
 * record against the current screens and leaves the window untouched when it is refused.
 */
#include "ui/window_geometry.h"

#include "app/settings_store.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

std::optional<QRect> restorableGeometry(const UIState::Window& stored,
                                        const QList<QRect>& availableAreas) {
    // A negative x is a window on a monitor left of the main one; y may be anything.
    if (stored.x < 0 || stored.w <= 0 || stored.h <= 0 || stored.screen < 0) {
        return std::nullopt;
    }
    // Guards the at() call below: with two screens, index 2 is refused.
    if (stored.screen >= availableAreas.size()) {
        return std::nullopt;
    }
    const QRect rect(stored.x, stored.y, stored.w, stored.h);
    // With false, touching edges count as inside: on an area 1920 wide starting at 0, x 1000 fits
    // with width 920 but not 921.
    if (!availableAreas.at(stored.screen).contains(rect, false)) {
        return std::nullopt;
    }
    return rect;
}

UIState::Window windowPlacement(const QWidget* window) {
    if (window == nullptr) {
        return {};
    }
    const QRect g = window->geometry();
    const QPoint centre((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2);
    const QScreen* screen = QGuiApplication::screenAt(centre);
    // A centre on no screen gives -1, which restorableGeometry refuses.
    return {g.x(), g.y(), g.width(), g.height(),
            screen ? static_cast<int>(QGuiApplication::screens().indexOf(screen)) : -1};
}

void restoreWindowGeometry(QWidget* window, SettingsStore& store) {
    if (window == nullptr) {
        return;
    }
    QList<QRect> areas;
    // Must keep the order of screens(), since the stored index refers to it.
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    if (const auto rect = restorableGeometry(store.settings().ui.window, areas)) {
        window->setGeometry(*rect);
    }
}

void saveWindowGeometry(QWidget* window, SettingsStore& store) {
    if (window == nullptr) {
        return;
    }
    store.settings().ui.window = windowPlacement(window);
    store.saveAll();
}
