// Opacity fades of any widget through its one graphics opacity effect, with an easing that
// overshoots a little. GUI thread.
#pragma once

class QObject;
class QPropertyAnimation;
class QWidget;

// A configured animation that is not started, owned by parent (or nobody); null without a widget.
QPropertyAnimation* createFadeAnimation(QWidget* widget, int duration, QObject* parent,
                                        float startOpacity, float endOpacity);
// Runs such an animation at once; it deletes itself when it ends.
void fade(QWidget* widget, int duration, QObject* parent, float startOpacity, float endOpacity);
