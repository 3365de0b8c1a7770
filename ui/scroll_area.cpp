/*
 * Swallows key presses before QScrollArea can scroll on them and passes other events through.
 */
#include "ui/scroll_area.h"

#include <QEvent>

ScrollArea::ScrollArea(QWidget* parent)
    : QScrollArea(parent) {}

bool ScrollArea::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        return true;
    }
    return QScrollArea::event(event);
}
