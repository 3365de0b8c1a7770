// Where the main window was, and on which screen, so that the next start puts it back there
// when that place is still fully visible. GUI thread.
#pragma once

#include "app/ui_state.h"

#include <QList>
#include <QRect>

#include <optional>

class QWidget;
class SettingsStore;

// The rectangle to restore, given the available area of each screen; none when the record is
// unset, names a screen that is gone, or is not wholly inside that screen's area.
std::optional<QRect> restorableGeometry(const UIState::Window& stored,
                                        const QList<QRect>& availableAreas);
// The window's client-area geometry and the index of the screen under its centre (-1: none).
UIState::Window windowPlacement(const QWidget* window);

// Moves and sizes the window to the UI state's window record when restorableGeometry allows it.
void restoreWindowGeometry(QWidget* window, SettingsStore& store);
// Stores the window's placement in the UI state's window record and saves the settings files.
void saveWindowGeometry(QWidget* window, SettingsStore& store);
