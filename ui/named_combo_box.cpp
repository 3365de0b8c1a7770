/*
 * Stacks the caption and the combo box without outer margins, 6 pixels apart; both are children of
 * this widget and are deleted with it.
 */
#include "ui/named_combo_box.h"

#include "ui/combo_box.h"

#include <QLabel>
#include <QVBoxLayout>

NamedComboBox::NamedComboBox(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(caption, this))
    , m_comboBox(new ComboBox(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label, 0);
    layout->addWidget(m_comboBox, 0);
}
