// "Bloom": the bloom preset, or by hand its mask view, highlight threshold, source limit,
// details, diffusion, strength, saved lights, saturation and impact. GUI thread.
#pragma once

#include "ui/tools/effect_preset_tool.h"

class QCheckBox;

class BloomTool
    : public EffectPresetTool<morvanta::states::Bloom, morvanta::states::BloomProfileList> {
    Q_OBJECT

public:
    BloomTool(StylingCode styling, const ToolServices& services);
    BloomTool(StylingCode styling, const ToolServices& services,
              const Presets::Repository& presets);

    QCheckBox* maskMode() const { return m_maskMode; }

protected:
    void addContents() override;
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;
    bool controlsShownAfterChoice(bool) const override { return m_presets.custom(); }
    std::string toolName() const override { return "Bloom Tool"; }

private:
    QCheckBox* m_maskMode = nullptr;
};
