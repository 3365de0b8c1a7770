// The editor's left column: the presets tool above the grid of preset tiles. GUI thread.
#pragma once

#include "ui/workspace/presets_panel_services.h"

#include <QWidget>

class PresetList;
class PresetsTool;

class PresetsPanel : public QWidget {
    Q_OBJECT

public:
    PresetsPanel(const PresetsPanelServices& services, QWidget* parent = nullptr);

    PresetsTool* presetsTool() const { return m_tool; }
    PresetList* presetList() const { return m_list; }

private:
    PresetsTool* m_tool = nullptr;
    PresetList* m_list = nullptr;
};
