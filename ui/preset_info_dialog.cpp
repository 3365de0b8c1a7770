/*
 * Builds a small form of two line edits, prefilled with the strings passed in, above an Ok and
 * Cancel row in the base dialog's button row. No result is stored: the getters read the edits
 * live, so a caller must ask for the texts while the dialog still exists.
 */
#include "ui/preset_info_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PresetInfoDialog::PresetInfoDialog(const QString& presetName, const QString& authorName,
                                   QWidget* parent)
    : BaseDialog(parent)
    , m_presetName(new QLineEdit(presetName, this))
    , m_authorName(new QLineEdit(authorName, this)) {
    m_contentLayout->addWidget(new QLabel("Film Preset name:", this));
    m_contentLayout->addSpacing(10);
    m_contentLayout->addWidget(m_presetName);
    m_contentLayout->addSpacing(20);
    m_contentLayout->addWidget(new QLabel("Author name:", this));
    m_contentLayout->addSpacing(10);
    m_contentLayout->addWidget(m_authorName);
    auto* ok = new QPushButton("Ok", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setFixedWidth(150);
    cancel->setFixedWidth(150);
    m_buttonRow->addWidget(ok);
    m_buttonRow->addWidget(cancel);
    connect(ok, &QPushButton::released, this, &BaseDialog::accept);
    connect(cancel, &QPushButton::released, this, &BaseDialog::reject);
}

// Returns the text as it stands, untrimmed and possibly empty; after Cancel it still holds
// whatever was typed, so the caller has to check the dialog's result first.
QString PresetInfoDialog::presetName() const {
    return m_presetName->text();
}

QString PresetInfoDialog::authorName() const {
    return m_authorName->text();
}
