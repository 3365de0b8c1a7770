#include "ui/combo_box.h"

#include "ui/list_view.h"

#include <QFontMetrics>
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
    auto* list = qobject_cast<ListView*>(view());
    if (list == nullptr) {
        return;
    }
    const QFontMetrics metrics(list->font());
    int width = 100;
    for (int i = 0; i < count(); ++i) {
        width = std::max(width, metrics.horizontalAdvance(itemText(i)) + 16);
    }
    width += 24;
    list->setMinimumWidth(width);
    list->setMinimumHeight(std::min(count(), 30) * 20 + 8);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

std::string comboItemData(QComboBox* combo, int index) {
    if (combo == nullptr) {
        return {};
    }
    return combo->itemData(index, Qt::UserRole).toString().toStdString();
}
