/*
 * Keeps the latest image and repaints on each change, scaling it to the widget without preserving
 * its proportions.
 */
#include "ui/waveform_widget.h"

#include <QPainter>

WaveformWidget::WaveformWidget(QWidget* parent)
    : QWidget(parent) {}

void WaveformWidget::setImage(const QImage& image) {
    m_image = image;
    update();
}

void WaveformWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Stays visible alone while the image is null.
    painter.fillRect(rect(), QColor(44, 44, 44));
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, width(), height()), m_image);
    }
}
