/*
 * Builds a header over a body and keeps both in step with the stored fold state. A header click
 * flips that state in the settings store, and updateExpanded then reads it back to restyle the
 * header and show or hide the body. Switching the tool on or off is separate: it disables and dims
 * the body without folding it.
 */
#include "ui/tools/tool.h"

#include "app/logger.h"
#include "ui/fade.h"

#include <QVBoxLayout>

Tool::Tool(StylingCode styling, bool collapsible, SettingsStore& store)
    : QWidget(nullptr)
    , m_store(store)
    , m_styling(styling)
    , m_collapsible(collapsible)
    , m_header(new ToolHeader({}, styling, collapsible, this))
    , m_body(new QWidget(this))
    , m_layout(new QVBoxLayout(this))
    , m_bodyLayout(new QVBoxLayout(m_body)) {
    setAttribute(Qt::WA_StyledBackground);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_header, 0);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_layout->addWidget(m_body);
    m_bodyLayout->setAlignment(Qt::AlignTop);
    m_bodyLayout->setContentsMargins(25, 25, 25, 25);
    m_bodyLayout->setSpacing(10);
    connect(m_header, &ToolHeader::clicked, this, &Tool::handleHeaderClicked);
    if (const char* position = stylingPosition(styling)) {
        setProperty("position", position);
    } else {
        Logger::instance().log("*ERROR*", "[Core Tools]", "Tool styling is invalid (construct)");
    }
}

// Must be called after construction: it relies on virtual methods, some of them pure, which the
// base constructor could not dispatch to the panel.
void Tool::setup() {
    addContents();
    initControls();
    updateExpanded();
    setEnabled(true);
    setProperty("utilityToolBody", true);
}

void Tool::addContents() {}

bool Tool::isExpanded() const {
    return m_store.isToolOpen(toolName());
}

void Tool::updateExpanded() {
    const bool expanded = isExpanded();
    m_header->setExpanded(expanded);
    m_body->setVisible(expanded);
}

void Tool::handleHeaderClicked() {
    if (!m_collapsible) {
        return;
    }
    m_store.setToolOpen(toolName(), !isExpanded());
    updateExpanded();
}

void Tool::setToolEnabled(bool on) {
    m_enabled = on;
    updateEnabledView();
}

void Tool::updateEnabledView() {
    // A repeated call with the same value stops here, so the fade runs only on a change: 1.0 to
    // 0.4 going off, 0.4 to 1.0 coming on.
    if (m_enabled == m_body->isEnabled()) {
        return;
    }
    m_body->setEnabled(m_enabled);
    fade(m_body, 250, this, m_enabled ? 0.4f : 1.0f, m_enabled ? 1.0f : 0.4f);
}
