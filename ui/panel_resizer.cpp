/*
 * Draws a small grip and turns vertical drags on it into a fixed height for the target. A press
 * records the pointer position and starting height, moves compute from those two, and the release
 * reports the final height.
 */
#include "ui/panel_resizer.h"

#include "ui/cursor_resource.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

PanelResizer::PanelResizer(QWidget* target, int minHeight, int maxHeight, QWidget* parent)
    : QWidget(parent)
    , m_target(target)
    , m_minHeight(minHeight)
    , m_maxHeight(std::max(minHeight, maxHeight))
    , m_cursor(loadCursorResource("cursorResizeHeight", Qt::SplitVCursor)) {
    setFixedHeight(5);
    setCursor(m_cursor);
}

void PanelResizer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(80, 80, 80, 120));
    painter.drawRoundedRect(QRect((width() - 30) / 2, (height() - 2) / 2, 30, 2), 1.0, 1.0,
                            Qt::AbsoluteSize);
}

void PanelResizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = true;
    // Global coordinates, because the handle itself can move as the target is resized.
    m_pressY = event->globalPosition().toPoint().y();
    m_startHeight = m_target ? m_target->height() : 0;
    event->accept();
}

void PanelResizer::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || m_target == nullptr) {
        return;
    }
    // Dragging up makes the panel below taller.
    const int h = m_startHeight + m_pressY - event->globalPosition().toPoint().y();
    m_target->setFixedHeight(std::clamp(h, m_minHeight, m_maxHeight));
    event->accept();
}

void PanelResizer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = false;
    // Sent after a plain click too, with 0 when there is no target.
    emit resizeFinished(m_target ? m_target->height() : 0);
    event->accept();
}

void PanelResizer::enterEvent(QEnterEvent*) {
    setCursor(m_cursor);
}

void PanelResizer::leaveEvent(QEvent*) {
    unsetCursor();
}
