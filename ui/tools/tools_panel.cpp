#include "ui/tools/tools_panel.h"

#include "app/ui_state_manager.h"
#include "ui/scroll_area.h"
#include "ui/tools/tool.h"
#include "ui/tools/tool_registry.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The first panel of the stack reads "top", the last "bottom".
StylingCode stylingAt(std::size_t index, std::size_t count) {
    if (count == 1) {
        return StylingSingle;
    }
    if (index == 0) {
        return StylingTop;
    }
    return index + 1 == count ? StylingBottom : StylingMiddle;
}

} // namespace

ToolsPanel::ToolsPanel(const ToolServices& services, QWidget* parent)
    : QWidget(parent)
    , m_scrollArea(new ScrollArea(this))
    , m_content(new QWidget)
    , m_contentLayout(new QVBoxLayout(m_content)) {
    m_scrollArea->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setWidget(m_content);
    m_contentLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_contentLayout->setAlignment(Qt::AlignTop);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    const std::vector<ToolPanelEntry> entries = registeredToolPanels();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Tool* panel = entries[i].make(stylingAt(i, entries.size()), services);
        panel->setup();
        m_contentLayout->addWidget(panel, 0);
        m_panels.push_back(panel);
    }
    m_subscriptions.add(services.ui.uiStateObservable().subscribe(
        [this](const UIState& state) { setVisible(!state.editor.panels.tools.empty()); }));
}

void ToolsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scrollArea->setFixedSize(event->size());
}
