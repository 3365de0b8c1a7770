#include "ui/tools/tools_panel.h"

#include "app/ui_state_manager.h"
#include "ui/scroll_area.h"

#include <QResizeEvent>
#include <QVBoxLayout>

ToolsPanel::ToolsPanel(QWidget* parent)
    : ToolsPanel(UIStateManager::instance(), parent) {}

ToolsPanel::ToolsPanel(UIStateManager& uiState, QWidget* parent)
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
    // The tool panels themselves join the stack with the tool panels library.
    m_subscriptions.add(uiState.uiStateObservable().subscribe(
        [this](const UIState& state) { setVisible(!state.editor.panels.tools.empty()); }));
}

void ToolsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_scrollArea->setFixedSize(event->size());
}
