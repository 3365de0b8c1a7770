/*
 * Ties the halation record to its sliders, the mask view box and the preset list. The sliders are
 * bound once in addContents and the base class then shows, reads and resets them through the
 * working copy m_record. The mask view is no slider, so each of those steps handles it here by
 * hand. addContents has to run before showRecord and readControls, which use the box it creates.
 */
#include "ui/tools/halation_tool.h"

#include <QCheckBox>

using morvanta::states::Halation;
using morvanta::states::MappedValue;

HalationTool::HalationTool(StylingCode styling, const ToolServices& services)
    : HalationTool(styling, services, morvanta::states::halation_profile_lists()) {}

HalationTool::HalationTool(StylingCode styling, const ToolServices& services,
                           const Presets::Repository& presets)
    : EffectPresetTool(
          styling, "Halation", services,
          [](const morvanta::State& state) -> const Halation& { return state.halation_options; },
          &EditManager::set_Halation, presets, -1,
          {"Halation: No profile repo found:", "Halation: No profile found with id"}) {}

void HalationTool::addContents() {
    addPresetCombo()->setFixedWidth(200);
    m_maskMode = addMaskModeBox();
    // The limit sits one level inside the record, out of reach of a single member pointer, so a
    // function leads to it.
    m_presets.addControl(addSlider(
        "Source Limiter", [](Halation& h) -> MappedValue& { return h.exposure.low; }, 0.0f));
    m_presets.addControl(addSlider(
        "Background Gain", [](Halation& h) -> MappedValue& { return h.exposure.high; }, 0.0f));
    m_presets.addControl(addSlider("Smoothness", &Halation::smoothness, 0.0f));
    m_presets.addControl(addSlider("Local Diffusion", &Halation::local_diffusion, 0.0f));
    m_presets.addControl(addSlider("Global Diffusion", &Halation::global_diffusion, 0.0f));
    m_presets.addControl(addSlider("Amplify", &Halation::power, 0.0f));
    // 50 is only the slider's visual zero; range and default come from the default record.
    m_presets.addControl(addSlider("Hue", &Halation::hue, 50.0f));
    m_presets.addControl(addSlider("Blue Comp.", &Halation::blue_compensation, 0.0f));
    m_presets.addControl(addSlider("Impact", &Halation::opacity, 0.0f));
}

void HalationTool::showRecord() {
    RecordTool::showRecord();
    m_maskMode->setChecked(m_record.mask_view.mode);
    m_presets.refreshSelection(m_record, true);
    storeSilently();
}

void HalationTool::readControls() {
    RecordTool::readControls();
    m_record.mask_view.mode = m_maskMode->isChecked();
}

// Without a default preset the sliders and the mask view return; the switch stays.
void HalationTool::resetRecord(const morvanta::State& defaults) {
    if (takeDefaultPreset()) {
        storeSilently();
    } else {
        RecordTool::resetRecord(defaults);
        // The base reset reaches slider fields alone, so the mask view is copied separately, as a
        // whole.
        m_record.mask_view = defaultRecord(defaults).mask_view;
    }
}
