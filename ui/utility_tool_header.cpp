/*
 * Arranges the title and the close button in two nested rows, whose stretches push them to
 * opposite edges. The button is not connected to anything here; the owner reaches it through
 * closeButton.
 */
#include "ui/utility_tool_header.h"

#include "ui/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>

UtilityToolHeader::UtilityToolHeader(QWidget* parent)
    : QWidget(parent)
    , m_mainLayout(new QHBoxLayout(this))
    , m_leftLayout(new QHBoxLayout)
    , m_rightLayout(new QHBoxLayout)
    , m_titleLabel(new QLabel("Utility Tool", this))
    , m_closeButton(new IconButton("iconButton22", "closeButton", this)) {
    // A QWidget subclass needs this attribute to paint a background set by a style sheet.
    setAttribute(Qt::WA_StyledBackground);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_leftLayout->setContentsMargins(10, 0, 0, 0);
    m_leftLayout->setSpacing(0);
    m_leftLayout->addWidget(m_titleLabel);
    m_leftLayout->addStretch();
    m_rightLayout->setContentsMargins(0, 0, 10, 0);
    m_rightLayout->setSpacing(0);
    m_rightLayout->addStretch();
    m_rightLayout->addWidget(m_closeButton);
    m_mainLayout->addLayout(m_leftLayout);
    m_mainLayout->addLayout(m_rightLayout);
}
