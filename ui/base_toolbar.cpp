/*
 * Sets up a strip 60 pixels high that stretches only in width, with three button groups that
 * subclasses fill.
 */
#include "ui/base_toolbar.h"

#include <QHBoxLayout>

BaseToolbar::BaseToolbar(QWidget* parent)
    : QWidget(parent)
    , m_mainLayout(new QHBoxLayout(this))
    , m_leftLayout(new QHBoxLayout)
    , m_centreLayout(new QHBoxLayout)
    , m_rightLayout(new QHBoxLayout) {
    // A plain QWidget subclass doesn't paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Style sheets can match this property with a class selector.
    setProperty("class", "toolbarPanel");
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_leftLayout->setContentsMargins(14, 0, 5, 0);
    m_rightLayout->setContentsMargins(5, 0, 14, 0);
    m_centreLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the groups in this order fixes their places; the alignments below work only on
    // layouts already added.
    for (QHBoxLayout* group : {m_leftLayout, m_centreLayout, m_rightLayout}) {
        group->setSpacing(0);
        m_mainLayout->addLayout(group, 0);
    }
    m_mainLayout->setAlignment(m_leftLayout, Qt::AlignLeft | Qt::AlignVCenter);
    m_mainLayout->setAlignment(m_centreLayout, Qt::AlignJustify | Qt::AlignVCenter);
    m_mainLayout->setAlignment(m_rightLayout, Qt::AlignRight | Qt::AlignVCenter);
}
