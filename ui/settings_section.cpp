/*
 * Lays out a title above the space where derived pages add their controls, and refreshes both on
 * each show.
 */
#include "ui/settings_section.h"

#include <QLabel>
#include <QVBoxLayout>

SettingsSection::SettingsSection(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_titleLabel(new QLabel(this)) {
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(20, 0, 20, 20);
    m_titleLabel->setStyleSheet("font-size: 20px;");
    m_layout->addWidget(m_titleLabel);
    m_layout->addSpacing(40);
}

void SettingsSection::loadValues() {}

void SettingsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set here because title() is pure virtual and cannot be called from the base constructor.
    m_titleLabel->setText(title());
    loadValues();
}
