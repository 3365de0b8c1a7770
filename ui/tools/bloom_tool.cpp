#include "ui/tools/bloom_tool.h"

#include <QCheckBox>

using morvanta::states::Bloom;
using morvanta::states::MappedValue;

BloomTool::BloomTool(StylingCode styling, const ToolServices& services)
    : BloomTool(styling, services, morvanta::states::bloom_profile_lists()) {}

BloomTool::BloomTool(StylingCode styling, const ToolServices& services,
                     const Presets::Repository& presets)
    : EffectPresetTool(
          styling, "Bloom", services,
          [](const morvanta::State& state) -> const Bloom& { return state.bloom_options; },
          &EditManager::set_Bloom, presets, -1,
          {"Bloom: No profile repo found:", "Bloom: No profile found with id"}) {}

void BloomTool::addContents() {
    addPresetCombo();
    m_maskMode = addMaskModeBox();
    // The highlight threshold is a plain value with its own ends, not a Cut.
    const Bloom::Thresholds thresholds = services().defaultState().bloom_options.bloom.thresholds;
    m_presets.addControl(addSlider(
        "Highlights", [](Bloom& b) -> float& { return b.bloom.thresholds.upper_value; },
        thresholds.min, thresholds.max, 0.0f));
    m_presets.addControl(addSlider("Source Limiter", &Bloom::falloff, 0.0f));
    m_presets.addControl(addSlider(
        "Details", [](Bloom& b) -> MappedValue& { return b.edges_mask.details_radius; }, 0.0f));
    m_presets.addControl(addSlider(
        "Diffusion", [](Bloom& b) -> MappedValue& { return b.bloom.diffusion_amount; }, 0.0f));
    m_presets.addControl(addSlider(
        "Amplify", [](Bloom& b) -> MappedValue& { return b.bloom.brightness_amplify; }, 0.0f));
    m_presets.addControl(addSlider("Save Lights", &Bloom::lights_mask_level, 0.0f));
    m_presets.addControl(addSlider("Saturation", &Bloom::saturation, 0.0f));
    m_presets.addControl(addSlider("Impact", &Bloom::impact, 0.0f));
}

// Unlike the other preset panels, a refresh keeps the combo's entry while "Custom" is the
// choice and stores nothing.
void BloomTool::showRecord() {
    RecordTool::showRecord();
    m_maskMode->setChecked(m_record.mask_view.mode);
    m_presets.refreshSelection(m_record, false);
}

void BloomTool::readControls() {
    RecordTool::readControls();
    m_record.mask_view.mode = m_maskMode->isChecked();
}

// Without a default preset the whole default record returns, switched off as it is there.
void BloomTool::resetRecord(const morvanta::State& defaults) {
    if (takeDefaultPreset()) {
        m_presets.setCustom(false);
    } else {
        m_record = defaultRecord(defaults);
    }
}
