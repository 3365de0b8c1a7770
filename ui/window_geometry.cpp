#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

std::optional<QRect> restorableGeometry(const WindowPlacement& stored,
                                        const QList<QRect>& availableAreas) {
    // A negative x is a window on a monitor left of the main one; y may be anything.
    if (stored.x < 0 || stored.w <= 0 || stored.h <= 0 || stored.screen < 0) {
        return std::nullopt;
    }
    if (stored.screen >= availableAreas.size()) {
        return std::nullopt;
    }
    const QRect rect(stored.x, stored.y, stored.w, stored.h);
    if (!availableAreas.at(stored.screen).contains(rect, false)) {
        return std::nullopt;
    }
    return rect;
}

void restoreWindowGeometry(QWidget* window, const WindowPlacement& stored) {
    if (window == nullptr) {
        return;
    }
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    if (const auto rect = restorableGeometry(stored, areas)) {
        window->setGeometry(*rect);
    }
}

WindowPlacement windowPlacement(const QWidget* window) {
    if (window == nullptr) {
        return {};
    }
    const QRect g = window->geometry();
    const QPoint centre((g.left() + g.right()) / 2, (g.top() + g.bottom()) / 2);
    const QScreen* screen = QGuiApplication::screenAt(centre);
    return {g.x(), g.y(), g.width(), g.height(),
            screen ? static_cast<int>(QGuiApplication::screens().indexOf(screen)) : -1};
}
