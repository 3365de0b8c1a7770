/*
 * Stacks a header and a body without gaps, both created here and owned by the frame as child
 * widgets.
 */
#include "ui/utility_tool.h"

#include "ui/utility_tool_body.h"
#include "ui/utility_tool_header.h"

#include <QVBoxLayout>

UtilityTool::UtilityTool(QWidget* parent)
    : QWidget(parent)
    , m_header(new UtilityToolHeader(this))
    , m_body(new UtilityToolBody(this)) {
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_header, 0);
    // The body has the only non-zero stretch, so it takes the spare height.
    layout->addWidget(m_body, 1);
}
