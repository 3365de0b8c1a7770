/*
 * Offers the header buttons and the four combos that narrow the presets down and pick one. A
 * user's choice is written to the selection in the shared settings and published; onUiState,
 * onPresets and onEditSettings bring the presets combo and the like button back in line with the
 * stores. The combos are connected to activated, which Qt emits only for the user's own choices,
 * so setting them from code starts no loop. Entry 0 of the presets combo is the prompt, so preset
 * i of the list sits at entry i + 1.
 */
#include "ui/workspace/presets_tool.h"

#include "app/ui_state_manager.h"
#include "commands/command_manager.h"
#include "platform/core_assets_manager.h"
#include "presets/presets_manager.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/workspace/editor_document_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

PresetsTool::PresetsTool(StylingCode styling, const PresetsPanelServices& services)
    : Tool(styling, true, services.ui.settings())
    , m_services(services) {
    header()->titleLabel()->setText("Films");
    // Without a visible on/off box the user cannot switch the tool on, so addContents and
    // initControls do it.
    header()->onOffBox()->hide();
    header()->resetButton()->hide();
    const auto button = [this](const char* iconId) {
        auto* made = new IconButton("iconButton22", iconId, header());
        header()->insertHeaderWidget(made);
        return made;
    };
    // Each insert goes to the front of the row, so they show as like, import, export, add,
    // delete.
    m_delete = button("deleteButton");
    m_add = button("addButton");
    m_export = button("exportButton");
    m_import = button("importButton");
    m_like = button("likeButton");
    m_like->setCheckable(true);
    m_services.commands.addControl("ck.editor.tools.AddNewPreset", m_add);
    m_services.commands.addControl("ck.editor.tools.DeletePreset", m_delete);
    m_services.commands.addControl("ck.editor.tools.ImportPreset", m_import);
    m_services.commands.addControl("ck.editor.tools.ExportPreset", m_export);
}

// Returns a reference into the live settings, not a copy. The handlers write through it and then
// publish, as the write alone notifies nobody.
UIState& PresetsTool::uiState() {
    return m_services.ui.settings().settings().ui;
}

void PresetsTool::addContents() {
    m_categoryCombo = new ComboBox(body());
    m_filmTypeCombo = new ComboBox(body());
    m_sortCombo = new ComboBox(body());
    m_presetsCombo = new ComboBox(body());
    m_presetsCombo->setFixedWidth(200);
    for (ComboBox* combo : {m_categoryCombo, m_filmTypeCombo, m_sortCombo, m_presetsCombo}) {
        bodyLayout()->addWidget(combo);
    }
    m_services.commands.addControl("ck.editor.tools.ToggleLikePreset", m_like);
    connect(m_categoryCombo, &QComboBox::activated, this,
            &PresetsTool::handle_CategoryCombo_Selected);
    connect(m_filmTypeCombo, &QComboBox::activated, this,
            &PresetsTool::handle_FilmTypeCombo_Selected);
    connect(m_sortCombo, &QComboBox::activated, this, &PresetsTool::handle_SortCombo_Selected);
    connect(m_presetsCombo, &QComboBox::activated, this,
            &PresetsTool::handle_PresetsCombo_Selected);
    // Labels go in exactly in the manager's order, because the handlers and the index lookups
    // treat the entry number as the manager's index. Sorting or skipping entries here would select
    // the wrong mode; the same holds for the categories below.
    for (const auto& [key, label] : m_services.presets.sort_modes()) {
        m_sortCombo->addItem(QString::fromStdString(label));
    }
    for (const auto& [key, label] : m_services.presets.categories()) {
        m_categoryCombo->addItem(QString::fromStdString(label));
    }
    fillFilmTypes();
    setToolEnabled(true);

    // Subscribed last, since the reactions use the combos made and filled above.
    m_subscriptions.add(m_services.ui.uiStateObservable().subscribe(
        [this](const UIState& state) { onUiState(state); }));
    m_subscriptions.add(m_services.presets.filteredObservable().subscribe(
        [this](const PresetsState& list) { onPresets(list); }));
    m_subscriptions.add(m_services.document.settingsObservable().subscribe(
        [this](const EditSettings& settings) { onEditSettings(settings); }));
    m_subscriptions.add(
        m_services.films.states().subscribe([this](const auto&) { fillFilmTypes(); }));
}

void PresetsTool::initControls() {
    setToolEnabled(true);
    const UIState::Editor::Selection& selection = uiState().editor.selection;
    // The state holds the category and the sorting as the manager's values, which are turned into
    // entry numbers here.
    m_categoryCombo->setCurrentIndex(m_services.presets.category_index(selection.presetCategory));
    m_sortCombo->setCurrentIndex(m_services.presets.sort_mode_index(selection.presetSorting));
    m_filmTypeCombo->setCurrentIndex(0);
}

void PresetsTool::fillFilmTypes() {
    // Runs again on each change of the film states, so the old entries go first or they would
    // double.
    m_filmTypeCombo->clear();
    for (const std::string& name : m_services.films.film_types()) {
        m_filmTypeCombo->addItem(QString::fromStdString(name));
    }
    // Comes after the manager's film types, so it is the last entry, or the only one when there
    // are none.
    m_filmTypeCombo->addItem(PresetsManager::kNoFilm);
}

void PresetsTool::handle_CategoryCombo_Selected(int index) {
    uiState().editor.selection.presetCategory = m_services.presets.category_at(index);
    m_services.ui.publishUiState();
}

void PresetsTool::handle_FilmTypeCombo_Selected(int index) {
    // The filter is stored as the entry's text, not its number, so it survives a refill that moves
    // the entries. rebuildCombos finds it again by the same text.
    uiState().editor.selection.filmFilter = m_filmTypeCombo->itemText(index).toStdString();
    m_services.ui.publishUiState();
}

void PresetsTool::handle_SortCombo_Selected(int index) {
    uiState().editor.selection.presetSorting = m_services.presets.sort_mode_at(index);
    m_services.ui.publishUiState();
}

void PresetsTool::handle_PresetsCombo_Selected(int index) {
    std::string& selected = uiState().editor.selection.selectedPresetId;
    // Qt has already moved the current index when activated arrives, so 0 means that the user
    // chose the prompt.
    if (m_presetsCombo->currentIndex() != 0) {
        // The id is stored through the reference even if the manager finds no such preset; then
        // nothing is applied. Choosing the current entry again applies its preset again, unlike in
        // the tile list.
        selected = comboItemData(m_presetsCombo, index);
        if (const auto preset = m_services.presets.find_preset(selected)) {
            m_services.document.applyPreset(*preset);
        }
    } else {
        // Choosing the prompt drops the selection only; the document keeps its settings.
        selected.clear();
    }
    m_services.ui.publishUiState();
}

bool PresetsTool::presetsComboDiffers(const std::vector<morvanta::Preset>& list) const {
    // The prompt takes one entry, so three presets need a count of four.
    if (m_presetsCombo->count() != static_cast<int>(list.size()) + 1) {
        return true;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int entry = static_cast<int>(i) + 1;
        // Captions are compared as well as ids, so that a renamed preset leads to a rebuild.
        if (comboItemData(m_presetsCombo, entry) != list[i].id ||
            m_presetsCombo->itemText(entry).toStdString() != list[i].caption) {
            return true;
        }
    }
    return false;
}

void PresetsTool::rebuildCombos(const UIState& state, const std::vector<morvanta::Preset>& list) {
    m_presetsCombo->clear();
    // The first entry added to an empty combo becomes the current one, so the prompt is selected
    // until a preset is found below.
    m_presetsCombo->addItem("Select a film");
    for (const morvanta::Preset& preset : list) {
        m_presetsCombo->addItem(QString::fromStdString(preset.caption),
                                QString::fromStdString(preset.id));
    }
    const UIState::Editor::Selection& selection = state.editor.selection;
    m_categoryCombo->setCurrentIndex(m_services.presets.category_index(selection.presetCategory));
    m_sortCombo->setCurrentIndex(m_services.presets.sort_mode_index(selection.presetSorting));
    // An empty filter means the first entry. findText gives -1 for a film type that is not in the
    // combo, and the max below turns this into 0 as well.
    const int film = selection.filmFilter.empty()
                         ? 0
                         : m_filmTypeCombo->findText(QString::fromStdString(selection.filmFilter),
                                                     Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_filmTypeCombo->setCurrentIndex(std::max(film, 0));
    const int entry = m_presetsCombo->findData(QString::fromStdString(selection.selectedPresetId));
    // A selected preset that the current filters leave out is not found, and the prompt stays
    // selected.
    if (entry >= 0) {
        m_presetsCombo->setCurrentIndex(entry);
    }
}

void PresetsTool::selectPresetInCombo(const std::string& id) {
    if (id.empty()) {
        if (m_presetsCombo->currentIndex() != 0) {
            m_presetsCombo->setCurrentIndex(0);
        }
        return;
    }
    // Starts at 1 to pass over the prompt, which carries no id. An id that is not in the combo
    // changes nothing.
    for (int entry = 1; entry < m_presetsCombo->count(); ++entry) {
        if (comboItemData(m_presetsCombo, entry) == id) {
            if (m_presetsCombo->currentIndex() != entry) {
                m_presetsCombo->setCurrentIndex(entry);
            }
            return;
        }
    }
}

void PresetsTool::updateLikeButton() {
    // Whether a preset is liked is kept in the settings under its id, so the button is set again
    // after each change of selection.
    m_like->setChecked(
        m_services.ui.settings().isFavoritePreset(uiState().editor.selection.selectedPresetId));
}

void PresetsTool::onUiState(const UIState& state) {
    const PresetsState& list = m_services.presets.get_filtered_presets();
    // Entries are replaced only when the list really differs; otherwise just the current entry
    // moves.
    if (presetsComboDiffers(list)) {
        rebuildCombos(state, list);
    }
    selectPresetInCombo(state.editor.selection.selectedPresetId);
    updateLikeButton();
}

// Works like onUiState, but compares against the emitted list and takes the selection from the
// live settings.
void PresetsTool::onPresets(const std::vector<morvanta::Preset>& list) {
    if (presetsComboDiffers(list)) {
        rebuildCombos(uiState(), list);
    }
    selectPresetInCombo(uiState().editor.selection.selectedPresetId);
    updateLikeButton();
}

void PresetsTool::onEditSettings(const EditSettings& settings) {
    // Applying a preset also changes the edit settings. Without this return, the preset just
    // chosen would lose its selection at once, and so it would on a change that concerns only the
    // view.
    if (settings.presetApplied || settings.viewOnly) {
        return;
    }
    // Not published, so the combo and the like button are updated here by hand. The tile list
    // clears the id and its highlight in a reaction of its own.
    uiState().editor.selection.selectedPresetId.clear();
    m_presetsCombo->setCurrentIndex(0);
    updateLikeButton();
}
