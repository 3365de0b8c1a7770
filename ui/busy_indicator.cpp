/*
 * Runs on two timers: start() arms a single-shot delay, whose timeout shows the widget and starts
 * the spin timer that turns the arc. stop() ends both and hides it, whichever stage was reached.
 */
#include "ui/busy_indicator.h"

#include <QPainter>

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent) {
    setObjectName("BusyIndicator");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(kSide, kSide);
    hide();
    m_delay.setSingleShot(true);
    m_delay.setInterval(kDelayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        raise();
        show();
        m_spin.start();
    });
    m_spin.setInterval(40);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // 30 degrees every 40 ms makes a full turn in 12 steps, 480 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::start() {
    if (m_waiting) {
        return;
    }
    m_waiting = true;
    m_delay.start();
}

void BusyIndicator::stop() {
    m_waiting = false;
    // Cancels a delay still running, so the indicator cannot appear after the work is done.
    m_delay.stop();
    m_spin.stop();
    hide();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawEllipse(disc);
    const QRectF ring = disc.adjusted(6, 6, -6, -6);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 70), 2.5));
    painter.drawEllipse(ring);
    // The start angle is negated to turn clockwise; at 30 degrees it is -480 sixteenths, and the
    // arc spans 100 degrees.
    painter.setPen(QPen(QColor(235, 235, 235), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}
