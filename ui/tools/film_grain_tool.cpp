/*
 * Edits the grain record through a preset combo, seven sliders and two choice lists. The lists are
 * created by addContents but filled by initControls, so both must run before showRecord can select
 * an entry. showRecord then lets m_presets recognise the preset from the record, and readControls
 * takes the choices back into it.
 */
#include "ui/tools/film_grain_tool.h"

#include "ui/named_combo_box.h"

#include <utility>

using morvanta::states::Grain;

namespace {

// Each number is stored as the entry's data, and select and selected work with that data, not with
// the position. Clearing first keeps a repeated call from doubling the entries.
void fill(ComboBox* combo, std::initializer_list<std::pair<const char*, int>> entries) {
    combo->clear();
    for (const auto& [text, value] : entries) {
        combo->addItem(text, value);
    }
    combo->setCurrentIndex(0);
}

// A value without an entry leaves the combo without a current one.
void select(ComboBox* combo, int value) {
    combo->setCurrentIndex(combo->findData(value));
}

// Without a current entry the answer is 0. A stored film type of 2, for example, has no entry, so
// select leaves the list blank and the next read gives 0, the value of "Negative".
int selected(ComboBox* combo) {
    return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt();
}

} // namespace

FilmGrainTool::FilmGrainTool(StylingCode styling, const ToolServices& services)
    : FilmGrainTool(styling, services, morvanta::states::grain_profile_lists()) {}

FilmGrainTool::FilmGrainTool(StylingCode styling, const ToolServices& services,
                             const Presets::Repository& presets)
    : EffectPresetTool(
          styling, "Film Grain", services,
          [](const morvanta::State& state) -> const Grain& { return state.grain_options; },
          &EditManager::set_Grain, presets, -1,
          {"Grain: No profile repo found:", "Grain: No profile found with id"}) {}

void FilmGrainTool::addContents() {
    addPresetCombo();
    bodyLayout()->addSpacing(12);
    const Grain defaults = services().defaultState().grain_options;
    m_presets.addControl(addSlider("Size", &Grain::scale, 1.0f));
    m_presets.addControl(addSlider("Amount", &Grain::amount, 0.0f));
    // The record stores this range reversed (min 100, max 0); the slider runs upwards.
    m_presets.addControl(addSlider(
        "Resolution", [](Grain& g) -> float& { return g.resolution_factor.value; },
        defaults.resolution_factor.max, defaults.resolution_factor.min, 0.0f));
    m_presets.addControl(addSlider("Shadows", &Grain::shadows, 0.0f));
    m_presets.addControl(addSlider("Midtones", &Grain::midtones, 0.0f));
    m_presets.addControl(addSlider("Highlights", &Grain::highlights, 0.0f));
    m_presets.addControl(addSlider("Color", &Grain::color, 0.0f));
    bodyLayout()->addSpacing(12);
    m_filmType = addChoice("Film Type");
    m_mode = addChoice("Mode");
}

// Registers the whole titled box and not just its inner combo, so the title disappears too while a
// preset is chosen.
NamedComboBox* FilmGrainTool::addChoice(const QString& title) {
    auto* choice = new NamedComboBox(title, body());
    bodyLayout()->addWidget(choice);
    m_presets.addControl(choice);
    connect(choice->comboBox(), &ComboBox::activated, this,
            [this] { EditTool::handleValueAction(); });
    return choice;
}

void FilmGrainTool::initControls() {
    RecordTool::initControls();
    fill(m_filmType->comboBox(), {{"Negative", 0}, {"Positive", 1}});
    fill(m_mode->comboBox(), {{"Analogue", 0}, {"Noise", 1}});
}

void FilmGrainTool::showRecord() {
    RecordTool::showRecord();
    select(m_filmType->comboBox(), m_record.resolution_type);
    select(m_mode->comboBox(), m_record.type);
    m_presets.refreshSelection(m_record, true);
    storeSilently();
}

void FilmGrainTool::readControls() {
    RecordTool::readControls();
    m_record.resolution_type = selected(m_filmType->comboBox());
    m_record.type = selected(m_mode->comboBox());
}

// Without a default preset only the sliders' values return; film type, mode and switch stay.
void FilmGrainTool::resetRecord(const morvanta::State& defaults) {
    // When a default preset is taken, the base reset is passed over and the record is only stored.
    if (takeDefaultPreset()) {
        storeSilently();
    } else {
        RecordTool::resetRecord(defaults);
    }
}
