/*
 * Fades a widget by animating the opacity of its graphics effect. createFadeAnimation checks the
 * input, finds or installs the effect and returns an unstarted animation; fade wraps that in a
 * group, starts it and lets the group dispose of both at the end.
 */
#include "ui/fade.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <QtDebug>

#include <algorithm>

QPropertyAnimation* createFadeAnimation(QWidget* widget, int duration, QObject* parent,
                                        float startOpacity, float endOpacity) {
    if (widget == nullptr) {
        qWarning("createFadeAnimation: widget is nullptr.");
        return nullptr;
    }
    if (duration < 0) {
        // QPropertyAnimation refuses a negative duration and would keep its default length.
        qWarning("createFadeAnimation: duration is negative, setting to 0.");
        duration = 0;
    }
    startOpacity = std::clamp(startOpacity, 0.0f, 1.0f);
    endOpacity = std::clamp(endOpacity, 0.0f, 1.0f);

    // A widget holds one graphics effect: an opacity effect is reused, while one of another kind
    // is deleted by setGraphicsEffect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (effect == nullptr) {
        effect = new QGraphicsOpacityEffect(widget);
        // A new opacity effect starts at 0.7, which would dim the widget before the animation
        // runs.
        effect->setOpacity(1.0);
        widget->setGraphicsEffect(effect);
    }
    auto* animation = new QPropertyAnimation(effect, "opacity", parent);
    animation->setDuration(duration);
    animation->setStartValue(static_cast<double>(startOpacity));
    animation->setEndValue(static_cast<double>(endOpacity));
    animation->setEasingCurve(QEasingCurve::OutBack);
    return animation;
}

void fade(QWidget* widget, int duration, QObject* parent, float startOpacity, float endOpacity) {
    if (widget == nullptr) {
        qWarning("fade: widget is nullptr.");
        return;
    }
    QPropertyAnimation* animation =
        createFadeAnimation(widget, duration, parent, startOpacity, endOpacity);
    if (animation == nullptr) {
        qWarning("fade: failed to create animation.");
        return;
    }
    auto* group = new QParallelAnimationGroup(parent);
    // The group takes ownership of the animation, so deleting the group deletes both.
    group->addAnimation(animation);
    // The widget may be gone by the end when the group belongs to someone else.
    QObject::connect(group, &QAbstractAnimation::finished, group,
                     [target = QPointer<QWidget>(widget), group] {
                         if (target) {
                             target->update();
                         }
                         group->deleteLater();
                     });
    // Started last, because a duration of 0 can finish inside start, before a later connection
    // would exist.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}
