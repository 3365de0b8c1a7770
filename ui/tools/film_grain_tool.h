// "Film Grain": the grain preset, or by hand its size, amount, resolution, tonal weights, colour,
// film type and mode. GUI thread.
#pragma once

#include "ui/tools/effect_preset_tool.h"

class NamedComboBox;

class FilmGrainTool
    : public EffectPresetTool<morvanta::states::Grain, morvanta::states::GrainProfileList> {
    Q_OBJECT

public:
    FilmGrainTool(StylingCode styling, const ToolServices& services);
    FilmGrainTool(StylingCode styling, const ToolServices& services,
                  const Presets::Repository& presets);

    NamedComboBox* filmType() const { return m_filmType; }
    NamedComboBox* mode() const { return m_mode; }

protected:
    void addContents() override;
    void initControls() override;
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;
    std::string toolName() const override { return "Film Grain Tool"; }

private:
    NamedComboBox* addChoice(const QString& title);

    NamedComboBox* m_filmType = nullptr;
    NamedComboBox* m_mode = nullptr;
};
