/*
 * Builds the tools column once, from a fixed table of factories, inside a scroll area without
 * visible scroll bars. Each panel is created with a styling code taken from its place in the
 * table, set up, and then stacked in the content widget. After that the column only reacts to two
 * things: UI state emissions, which show or hide it, and resizes, which it passes on to the scroll
 * area.
 */
#include "ui/tools/tools_panel.h"

#include "app/ui_state_manager.h"
#include "ui/scroll_area.h"
#include "ui/tools/bloom_tool.h"
#include "ui/tools/color_head_tool.h"
#include "ui/tools/expand_tool.h"
#include "ui/tools/film_compression_tool.h"
#include "ui/tools/film_damage_tool.h"
#include "ui/tools/film_developer_tool.h"
#include "ui/tools/film_grain_tool.h"
#include "ui/tools/film_profile_tool.h"
#include "ui/tools/halation_tool.h"
#include "ui/tools/output_tool.h"
#include "ui/tools/overscan_tool.h"
#include "ui/tools/print_tool.h"
#include "ui/tools/source_tool.h"
#include "ui/tools/tool.h"
#include "ui/tools/vignette_tool.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <iterator>

namespace {

using MakePanel = Tool* (*)(StylingCode, const ToolServices&);

// Gives every panel class the same plain function signature, so that their constructors can be
// listed in a constexpr table.
template <class Panel>
Tool* makePanel(StylingCode styling, const ToolServices& services) {
    return new Panel(styling, services);
}

// The column top to bottom, in the order the edit flows through the film.
constexpr MakePanel kPanels[] = {
    makePanel<SourceTool>,          makePanel<FilmProfileTool>, makePanel<FilmDeveloperTool>,
    makePanel<FilmCompressionTool>, makePanel<ExpandTool>,      makePanel<PrintTool>,
    makePanel<ColorHeadTool>,       makePanel<FilmGrainTool>,   makePanel<HalationTool>,
    makePanel<BloomTool>,           makePanel<FilmDamageTool>,  makePanel<OverscanTool>,
    makePanel<VignetteTool>,        makePanel<OutputTool>,
};

// The first panel of the stack reads "top", the last "bottom".
StylingCode stylingAt(std::size_t index, std::size_t count) {
    // Tested before the index, since a lone panel also has index 0 and would otherwise read "top".
    // With the 14 panels of the table, index 0 is top, 13 is bottom and 1 to 12 are middle.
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
    // Keeps the content at least as tall as its panels need, so a long column overflows and
    // scrolls instead of being squeezed into the viewport.
    m_contentLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_contentLayout->setAlignment(Qt::AlignTop);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < std::size(kPanels); ++i) {
        Tool* panel = kPanels[i](stylingAt(i, std::size(kPanels)), services);
        // Runs once the panel is fully constructed, as setup calls its virtual methods. Adding it
        // to the layout then makes m_content its parent and owner; m_panels holds plain pointers.
        panel->setup();
        m_contentLayout->addWidget(panel, 0);
        m_panels.push_back(panel);
    }
    // The callback captures this, so the subscription is kept in a member of the same object.
    m_subscriptions.add(services.ui.uiStateObservable().subscribe(
        [this](const UIState& state) { setVisible(!state.editor.panels.tools.empty()); }));
}

void ToolsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the scroll area, so it has to be given the new size by hand.
    m_scrollArea->setFixedSize(event->size());
}
