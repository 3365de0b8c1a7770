/*
 * Lays out the title row from two nested rows, one pushed left and one pushed right, and shows its
 * state to the style sheet through the position and expanded properties. Fold changes go through
 * setExpanded, which restyles the header and its arrow. Presses are only reported through clicked;
 * the receiver decides whether they fold anything.
 */
#include "ui/tools/tool_header.h"

#include "ui/icon_button.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

const char* stylingPosition(StylingCode code) {
    switch (code) {
    case StylingTop:
        return "top";
    case StylingMiddle:
        return "middle";
    case StylingBottom:
        return "bottom";
    case StylingSingle:
        return "single";
    }
    // Reached by a value outside the enumerators. Callers test for null and then leave the
    // position property unset.
    return nullptr;
}

ToolHeader::ToolHeader(const QString&, StylingCode styling, bool collapsible, QWidget* parent)
    : QWidget(parent)
    , m_styling(styling)
    , m_collapsible(collapsible)
    , m_arrowLabel(new QLabel(this))
    , m_titleLabel(new QLabel("Tool Title", this))
    , m_onOff(new QCheckBox(this))
    , m_mainLayout(new QHBoxLayout(this))
    , m_leftLayout(new QHBoxLayout)
    , m_rightLayout(new QHBoxLayout) {
    setFixedHeight(40);
    m_arrowLabel->setObjectName("arrowLabel");
    m_arrowLabel->setVisible(collapsible);
    m_onOff->setToolTip("Tool On/Off");
    // The name is passed to the icon button and also becomes its object name, by which style rules
    // and lookups can find it.
    const auto button = [this](const char* name, const char* tooltip, bool checkable,
                               bool visible) {
        auto* b = new IconButton("iconButton22", name, this);
        b->setObjectName(name);
        b->setToolTip(tooltip);
        b->setCheckable(checkable);
        b->setVisible(visible);
        return b;
    };
    // Only the reset button starts visible; the others stay hidden until they are shown through
    // their accessors.
    m_lock = button("lockButton", "Prevent applying Film Preset Settings", true, false);
    m_crop = button("cropButton", "Crop", true, false);
    m_rotate = button("rotateButton", "Rotate 90 degrees", true, false);
    m_crosshair = button("crosshairButton", "Set Vignette Position", true, false);
    m_reset = button("resetButton", "Reset tool settings to the defaults", false, true);
    setExpanded(true);

    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setAlignment(Qt::AlignVCenter);
    m_leftLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_leftLayout->setContentsMargins(8, 0, 0, 0);
    m_leftLayout->setSpacing(8);
    m_leftLayout->addWidget(m_arrowLabel);
    m_leftLayout->addWidget(m_titleLabel);
    m_leftLayout->addStretch();
    m_rightLayout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rightLayout->setContentsMargins(0, 0, 8, 0);
    m_rightLayout->setSpacing(8);
    m_rightLayout->addStretch();
    for (QWidget* widget : {static_cast<QWidget*>(m_crosshair), static_cast<QWidget*>(m_crop),
                            static_cast<QWidget*>(m_rotate), static_cast<QWidget*>(m_reset),
                            static_cast<QWidget*>(m_lock), static_cast<QWidget*>(m_onOff)}) {
        m_rightLayout->addWidget(widget);
    }
    m_mainLayout->addLayout(m_leftLayout, 0);
    m_mainLayout->addLayout(m_rightLayout, 0);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    setObjectName("toolHeader");
}

void ToolHeader::setExpanded(bool expanded) {
    if (const char* position = stylingPosition(m_styling)) {
        setProperty("position", position);
    }
    setProperty("expanded", expanded ? "true" : "false");
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_arrowLabel)}) {
        // Qt does not re-evaluate style rules when a dynamic property changes, so the style is
        // removed and applied again. The arrow is included because a rule for it may depend on the
        // header's property.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

void ToolHeader::insertHeaderWidget(QWidget* widget) {
    // Item 0 is the stretch, so 1 is the leftmost widget slot; of two widgets inserted in turn,
    // the later one ends up left of the earlier.
    m_rightLayout->insertWidget(1, widget);
}

// The buttons consume their own presses, while plain labels ignore theirs and let them reach this
// handler. It emits for a header that cannot fold too; Tool filters that case.
void ToolHeader::mousePressEvent(QMouseEvent*) {
    emit clicked();
}
