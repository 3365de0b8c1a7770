/*
 * Stacks the presets tool and the tile list in one top-aligned column and passes both the same
 * services.
 */
#include "ui/workspace/presets_panel.h"

#include "ui/workspace/preset_list.h"
#include "ui/workspace/presets_tool.h"

#include <QVBoxLayout>

PresetsPanel::PresetsPanel(const PresetsPanelServices& services, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without a parent; adding it to the layout gives it the panel.
    m_tool = new PresetsTool(StylingSingle, services);
    layout->addWidget(m_tool);
    m_tool->setup();
    m_list = new PresetList(services, this);
    layout->addWidget(m_list);
}
