/*
 * Extends the combo box with a popup sized to its entries and with optional shortening of the
 * shown text. The elide mode steers painting, tooltip and shownText() together.
 */
#include "ui/combo_box.h"

#include "ui/list_view.h"

#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent) {
    setView(new ListView(this));
}

void ComboBox::showPopup() {
    adjustPopupSize();
    QComboBox::showPopup();
}

void ComboBox::adjustPopupSize() {
    // With another kind of view set, the popup keeps its own size.
    auto* list = qobject_cast<ListView*>(view());
    if (list == nullptr) {
        return;
    }
    const QFontMetrics metrics(list->font());
    int width = 100;
    for (int i = 0; i < count(); ++i) {
        // A widest text of 150 pixels gives 150 + 16 + 24 = 190. Five entries make the height 108,
        // and beyond 30 it stays at 608.
        width = std::max(width, metrics.horizontalAdvance(itemText(i)) + 16);
    }
    width += 24;
    list->setMinimumWidth(width);
    list->setMinimumHeight(std::min(count(), 30) * 20 + 8);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
    // Leaves the wheel to the parent, so scrolling past the box doesn't change its value.
    event->ignore();
}

void ComboBox::setElideMode(Qt::TextElideMode mode) {
    m_elideMode = mode;
    setToolTip(mode == Qt::ElideNone ? QString() : currentText());
    // Removes the earlier tooltip connection, so repeated calls don't pile up.
    disconnect(this, &QComboBox::currentTextChanged, this, nullptr);
    if (mode != Qt::ElideNone) {
        connect(this, &QComboBox::currentTextChanged, this, &QWidget::setToolTip);
    }
    update();
}

QString ComboBox::shownText() const {
    if (m_elideMode == Qt::ElideNone) {
        return currentText();
    }
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), m_elideMode, field.width());
}

void ComboBox::paintEvent(QPaintEvent* event) {
    if (m_elideMode == Qt::ElideNone) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Draws the frame first, then the label with the shortened text in place of the current one.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

std::string comboItemData(QComboBox* combo, int index) {
    if (combo == nullptr) {
        return {};
    }
    // An index without data yields an empty string.
    return combo->itemData(index, Qt::UserRole).toString().toStdString();
}
