/*
 * Shows a toast over a window, then fades it out. present replaces the previous toast and calls
 * showFor, which paints the new one and starts the hide timer; the timer runs fadeOut, and the end
 * of the fade closes the widget. An event filter on the parent keeps the toast centred.
 */
#include "ui/notification.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kNotificationMs = 2000;
}

Notification::Notification(QWidget* parent, const QString& text)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
    , m_hideTimer(new QTimer(this)) {
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet("\n        background-color: rgba(50, 50, 50, 200);\n        color: white;\n"
                  "        border: 2px solid white;\n        border-radius: 10px;\n"
                  "        padding: 10px;\n    ");
    m_label->setFont(QFont("Arial", 12));
    m_label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    setLayout(layout);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    // Size comes first, as the centring uses the width.
    adjustSize();
    updatePosition();

    m_fade->setDuration(300);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QPropertyAnimation::finished, this, &QWidget::close);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &Notification::fadeOut);
    hide();
}

void Notification::showFor(int milliseconds) {
    adjustSize();
    updatePosition();
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    show();
    raise();
    // Painted now, even when the caller goes on to block the GUI thread.
    for (int i = 0; i < 15; ++i) {
        // Holds the caller for at least 120 ms. User input stays queued, but timers and queued
        // calls can run before showFor returns.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(8);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // With zero or less, no timer starts and the toast stays until something else hides it.
    if (milliseconds > 0) {
        m_hideTimer->start(milliseconds);
    }
}

void Notification::present(QObject* window, const std::string& text) {
    // Becomes null by itself when the parent window deletes the toast.
    static QPointer<Notification> shown;
    auto* parent = qobject_cast<QWidget*>(window);
    if (!parent) {
        return;
    }
    if (shown) {
        // Closing after the fade only hides a toast, so it is deleted here. That is deferred
        // because this call may come from within the old toast's own event processing in showFor.
        shown->hide();
        shown->deleteLater();
    }
    shown = new Notification(parent, QString::fromStdString(text));
    shown->showFor(kNotificationMs);
}

void Notification::fadeOut() {
    m_fade->stop();
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    // Kept because m_fade is reused; deletion on stop would leave the pointer dangling.
    m_fade->start(QAbstractAnimation::KeepWhenStopped);
}

void Notification::updatePosition() {
    if (QWidget* parent = parentWidget()) {
        // A toast 200 wide in a parent 800 wide sits at x = 300.
        move((parent->width() - width()) / 2, 100);
    }
}

bool Notification::eventFilter(QObject* watched, QEvent* event) {
    // A resize moves the centre too, not only a move.
    if (watched == parentWidget() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        updatePosition();
    }
    return QWidget::eventFilter(watched, event);
}

void Notification::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWidget* parent = parentWidget()) {
        // Installing the same filter again on a later show does not make it run twice.
        parent->installEventFilter(this);
    }
}
