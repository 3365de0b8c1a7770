// Tells the shared UI state which window is the editor's main one and keeps the screen it is
// on and its pixel ratio there up to date, so that the state holds plain values the render
// requests copy, never a widget. GUI thread.
#pragma once

class QWidget;
class UIStateManager;

// Sets the window; follows its screen changes (reloading the display profiles and emitting the
// screen's name) when it already has a native window, and refreshes the stored screen and
// pixel ratio whenever the window is shown or its screen changes. Null clears it.
void followMainWindow(UIStateManager& ui, QWidget* window);
