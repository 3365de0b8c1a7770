// "Film Damage": the damage preset, or by hand each damage kind of the patch repository (its
// switch, amount, scale, size balance and white-black balance) and the global amount, opacity
// and chromaticity; "Refresh" draws the damage pattern anew, the lock keeps the damage when a
// film preset is applied. GUI thread.
#pragma once

#include "film/resources/patch_repo.h"
#include "ui/tools/effect_preset_tool.h"

#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

class FilmDamageTool : public EffectPresetTool<morvanta::states::FilmDamage,
                                               morvanta::states::FilmDamageProfileList> {
    Q_OBJECT

public:
    struct KindControls {
        QCheckBox* enabled = nullptr;
        SliderTextInput* amount = nullptr;
        SliderTextInput* scale = nullptr;
        SliderTextInput* sizeBalance = nullptr;
        SliderTextInput* negativeBalance = nullptr;
    };

    FilmDamageTool(StylingCode styling, const ToolServices& services);
    FilmDamageTool(StylingCode styling, const ToolServices& services,
                   const Presets::Repository& presets,
                   const morvanta::impl::patch_repo_impl& patches);

    // By the kind's display name.
    const std::map<std::string, KindControls>& kinds() const { return m_kinds; }
    QPushButton* refreshButton() const { return m_refresh; }

public slots:
    // Draws the damage pattern anew with the controls as they are.
    void handleRefresh();

protected:
    void addContents() override;
    void initControls() override;
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;
    void applyPreset(const morvanta::states::FilmDamage& preset) override;
    bool controlsShownAfterChoice(bool) const override { return m_presets.custom(); }
    std::string toolName() const override { return "Film Damage Tool"; }

private:
    // The default state of every kind that has a bundle, in repository order; `log` logs a key
    // without one.
    std::vector<morvanta::states::PatchState> kindDefaults(bool log) const;
    void addKind(const morvanta::states::PatchState& kind);
    // Every stored entry of a kind the repository holds becomes that kind's default.
    void resetEntries(const std::vector<morvanta::states::PatchState>& kinds);

    const morvanta::impl::patch_repo_impl& m_patches;
    std::map<std::string, KindControls> m_kinds;
    QPushButton* m_refresh = nullptr;
};
