// The head of the presets panel: the preset buttons in its header and the category, film type,
// sort and preset combos. The combos follow the visible presets and the UI state; the user's
// choices go into the UI state, a chosen preset is applied. GUI thread.
#pragma once

#include "ui/tools/tool.h"
#include "ui/workspace/presets_panel_services.h"

#include "presets/preset.h"

#include <vector>

class ComboBox;
class IconButton;
struct EditSettings;
struct UIState;

class PresetsTool : public Tool {
    Q_OBJECT

public:
    PresetsTool(StylingCode styling, const PresetsPanelServices& services);

    ComboBox* filmTypeCombo() const { return m_filmTypeCombo; }
    ComboBox* presetsCombo() const { return m_presetsCombo; }
    IconButton* likeButton() const { return m_like; }

public slots:
    void handle_CategoryCombo_Selected(int index);
    void handle_FilmTypeCombo_Selected(int index);
    void handle_SortCombo_Selected(int index);
    void handle_PresetsCombo_Selected(int index);

protected:
    void addContents() override;
    void initControls() override;
    std::string toolName() const override { return "Presets Tool"; }

private:
    void fillFilmTypes();
    bool presetsComboDiffers(const std::vector<morvanta::Preset>& list) const;
    void rebuildCombos(const UIState& state, const std::vector<morvanta::Preset>& list);
    void selectPresetInCombo(const std::string& id);
    void updateLikeButton();
    void onUiState(const UIState& state);
    void onPresets(const std::vector<morvanta::Preset>& list);
    void onEditSettings(const EditSettings& settings);
    UIState& uiState();

    PresetsPanelServices m_services;
    ComboBox* m_categoryCombo = nullptr;
    ComboBox* m_filmTypeCombo = nullptr;
    ComboBox* m_presetsCombo = nullptr;
    ComboBox* m_sortCombo = nullptr;
    IconButton* m_add = nullptr;
    IconButton* m_delete = nullptr;
    IconButton* m_import = nullptr;
    IconButton* m_export = nullptr;
    IconButton* m_like = nullptr;
};
