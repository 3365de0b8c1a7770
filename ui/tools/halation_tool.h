// "Halation": the halation preset, or by hand its mask view, source and background limits,
// diffusion, strength, hue and impact. GUI thread.
#pragma once

#include "ui/tools/effect_preset_tool.h"

class QCheckBox;

class HalationTool
    : public EffectPresetTool<morvanta::states::Halation, morvanta::states::HalationProfileList> {
    Q_OBJECT

public:
    HalationTool(StylingCode styling, const ToolServices& services);
    HalationTool(StylingCode styling, const ToolServices& services,
                 const Presets::Repository& presets);

    QCheckBox* maskMode() const { return m_maskMode; }

protected:
    void addContents() override;
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;
    std::string toolName() const override { return "Halation Tool"; }

private:
    QCheckBox* m_maskMode = nullptr;
};
