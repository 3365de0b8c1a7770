/*
 * Builds a dialog of fixed width whose subclasses fill the content layout and the button row.
 * Return and Escape lead to accept() and reject(), which record the answer before closing.
 */
#include "ui/base_dialog.h"

#include "app/style_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

BaseDialog::BaseDialog(QWidget* parent)
    : QDialog(parent)
    , m_mainLayout(new QVBoxLayout(this))
    , m_contentLayout(new QVBoxLayout)
    , m_buttonRow(new QHBoxLayout) {
    setStyleSheet(sharedStyleSheet());
    setProperty("utilityToolBody", true);
    setFixedWidth(600);
    m_mainLayout->addLayout(m_contentLayout, 0);
    m_mainLayout->addLayout(m_buttonRow, 0);
    m_buttonRow->setAlignment(Qt::AlignCenter);
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_buttonRow->setContentsMargins(20, 20, 20, 0);
}

void BaseDialog::accept() {
    // Set before the base call, so slots that run on its signals already read the new answer.
    m_accepted = true;
    QDialog::accept();
}

void BaseDialog::reject() {
    m_accepted = false;
    QDialog::reject();
}

void BaseDialog::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape && m_rejectOnEscape) {
        reject();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_acceptOnReturn) {
        accept();
    }
    // Every other key is swallowed: no default button, no arrow navigation.
}

void BaseDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Freezes the height the dialog has when shown, so the user cannot resize it.
    setFixedHeight(height());
}
