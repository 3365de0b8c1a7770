// Where the main window was, and on which screen, so that the next start puts it back there
// when that place is still fully visible. GUI thread.
#pragma once

#include <QList>
#include <QRect>

#include <optional>

class QWidget;

// The stored window record: the client-area rectangle in desktop pixels and the index of its
// screen in QGuiApplication::screens(); -1 everywhere while nothing is stored.
struct WindowPlacement {
    int x = -1;
    int y = -1;
    int w = -1;
    int h = -1;
    int screen = -1;
};

// The rectangle to restore, given the available area of each screen; none when the record is
// unset, names a screen that is gone, or is not wholly inside that screen's area.
std::optional<QRect> restorableGeometry(const WindowPlacement& stored,
                                        const QList<QRect>& availableAreas);
// Moves and sizes the window to the record when restorableGeometry allows it.
void restoreWindowGeometry(QWidget* window, const WindowPlacement& stored);
// The window's geometry and the index of the screen under its centre (-1 when none).
WindowPlacement windowPlacement(const QWidget* window);
