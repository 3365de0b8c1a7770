#include "ui/message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageDialog::MessageDialog(const QString& text, QWidget* parent)
    : BaseDialog(parent) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    m_contentLayout->addWidget(label);
    auto* ok = new QPushButton("OK", this);
    ok->setFixedWidth(150);
    m_buttonRow->addWidget(ok);
    // Released rather than clicked: a press dragged off the button still answers.
    connect(ok, &QPushButton::released, this, &BaseDialog::accept);
}
