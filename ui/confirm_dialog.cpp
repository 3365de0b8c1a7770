/*
 * Lays out a word-wrapped question above a No and a Yes button, which end the dialog through
 * reject and accept.
 */
#include "ui/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(const QString& text, const QString& yesText, const QString& noText,
                             QWidget* parent)
    : BaseDialog(parent) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    m_contentLayout->addWidget(label);
    auto* yes = new QPushButton(yesText.isEmpty() ? "Yes" : yesText, this);
    auto* no = new QPushButton(noText.isEmpty() ? "No" : noText, this);
    // Equal fixed widths keep the pair even; a longer caption does not widen its button.
    yes->setFixedWidth(150);
    no->setFixedWidth(150);
    m_buttonRow->addWidget(no);
    m_buttonRow->addWidget(yes);
    connect(yes, &QPushButton::released, this, &BaseDialog::accept);
    connect(no, &QPushButton::released, this, &BaseDialog::reject);
}
