// The grid of preset tiles under the presets tool. It follows the visible presets once an image
// is open, highlights the selected preset and applies the one the user clicks or moves to with
// the arrow keys. Store reactions run as queued calls on the GUI thread.
#pragma once

#include "ui/base_list_view.h"
#include "ui/workspace/presets_panel_services.h"

struct UIState;

class PresetList : public BaseListView {
    Q_OBJECT

public:
    PresetList(const PresetsPanelServices& services, QWidget* parent = nullptr);

    // Tiles again from the visible presets; unforced it keeps tiles that already match.
    void rebuild(bool forced);
    // Every tile's preview rendered again and its caption re-read.
    void refreshItems();

public slots:
    void key_Up();
    void key_Down();

protected:
    void onItemActivated(int index) override;

private:
    void onUiState(const UIState& state);
    void moveSelection(int step);

    PresetsPanelServices m_services;
};
