/*
 * Turns mouse events on a tile into signals carrying the tile itself, and keeps its selected look
 * in step with the flag. Selection is set from outside; a click only reports.
 */
#include "ui/base_list_item.h"

#include <QMouseEvent>
#include <QStyle>

BaseListItem::BaseListItem(QSize itemSize, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(itemSize);
    m_styledWidgets.append(this);
}

void BaseListItem::setSelected(bool selected) {
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    for (QWidget* widget : m_styledWidgets) {
        // Style sheet rules on a property are not evaluated again when it changes, so each widget
        // is unpolished and polished.
        widget->setProperty("selected", selected);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

void BaseListItem::setItemSize(QSize size) {
    setFixedSize(size);
}

void BaseListItem::showContextMenu(QContextMenuEvent*) {}

void BaseListItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit itemClicked(this);
    }
}

void BaseListItem::mouseDoubleClickEvent(QMouseEvent*) {
    emit itemDoubleClicked(this);
}

void BaseListItem::contextMenuEvent(QContextMenuEvent* event) {
    showContextMenu(event);
}
