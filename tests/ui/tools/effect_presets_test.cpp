// The preset combo of the grain, halation and bloom panels over lists written by the test: a
// refresh recognises the first equal preset (also one the combo does not offer) and hides the
// controls, "Custom" changes nothing while a preset is one undo step, resets take the list's
// default preset or the application defaults, and a missing list leaves only "Custom".
#include "app/logger.h"
#include "tests/ui/tools/effect_preset_list.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/named_combo_box.h"
#include "ui/tools/bloom_tool.h"
#include "ui/tools/film_grain_tool.h"
#include "ui/tools/halation_tool.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using morvanta::State;
using morvanta::states::Bloom;
using morvanta::states::BloomProfileItem;
using morvanta::states::BloomProfileList;
using morvanta::states::Grain;
using morvanta::states::GrainProfileItem;
using morvanta::states::GrainProfileList;
using morvanta::states::GrainProfileRepository;
using morvanta::states::Halation;
using morvanta::states::HalationProfileList;
using morvanta::test::choose;
using morvanta::test::entries;
using morvanta::test::presetItem;
using morvanta::test::slidersOf;
using morvanta::test::writtenRepository;

// Serves as preset, as edited state and as expected value. Two calls with the same amount give
// equal records, which is what makes "Twin" and "Twin Later" indistinguishable by value.
Grain grain(float amount) {
    Grain record;
    record.amount.value = amount;
    // Not shown by the panel: a preset's value must still arrive.
    record.cluster_size = 2.5f;
    return record;
}

// Offered: "Fine", "Twin", "Twin Later"; the nameless and the id-less item are not.
GrainProfileList grainList(const std::string& defaultId) {
    // The amounts tell the items apart in the tests: 15 is "Fine", 45 is shared by both twins, and
    // 30 and 60 belong to the items that are not offered. 33 is used elsewhere as an amount that
    // equals no preset.
    GrainProfileList list;
    list.default_id = defaultId;
    list.profiles = {presetItem<GrainProfileItem>("Fine", "fine", grain(15)),
                     presetItem<GrainProfileItem>("", "nameless", grain(30)),
                     presetItem<GrainProfileItem>("Twin", "twin", grain(45)),
                     presetItem<GrainProfileItem>("Twin Later", "twin_later", grain(45)),
                     presetItem<GrainProfileItem>("No Id", "", grain(60))};
    return list;
}

// Takes the first slider as the reference and expects the others to agree, so a half-hidden panel
// fails here whatever the caller expects. The panel must have at least one slider. isHidden()
// reports the widget's own flag and does not depend on whether its parents are visible.
bool controlsShown(QWidget* panel) {
    const auto sliders = slidersOf(panel);
    const bool shown = !sliders.front()->isHidden();
    for (SliderTextInput* slider : sliders) {
        EXPECT_EQ(!slider->isHidden(), shown);
    }
    return shown;
}

class EffectPresetPanels : public morvanta::test::Panels {
protected:
    // The panel type is named by the caller and the repository type deduced. The tests keep the
    // repository in a local declared before the panel, so it outlives it. Calling this before or
    // after open() matters: a panel made earlier also goes through the refresh of the opening.
    template <class Panel, class Repository>
    std::unique_ptr<Panel> make(const Repository& presets) {
        auto panel = std::make_unique<Panel>(StylingMiddle, services(), presets);
        panel->setup();
        panel->resize(250, 900);
        panel->show();
        return panel;
    }
    // The history's length has no fixed starting value in the tests, so they compare it with a
    // count taken just before the action.
    std::size_t undoSteps() { return m_edits->current_context().history.records.size(); }
    std::filesystem::path presetDir() const { return m_root / "presets"; }
};

TEST_F(EffectPresetPanels, ARefreshSelectsTheFirstEqualPresetAndHidesTheControls) {
    const auto presets = writtenRepository<GrainProfileList>(presetDir(), {{-1, grainList("")}});
    // Made after the opening, whose default grain is no preset: that refresh would choose
    // "Custom" for good.
    open();
    auto panel = make<FilmGrainTool>(presets);
    ComboBox* combo = panel->presets().combo();
    EXPECT_EQ(entries(combo), QStringList({"Custom", "Fine", "Twin", "Twin Later"}));

    // The rows are one sequence and cannot be reordered, because the combo's entry and the custom
    // flag carry over. Amount 30 matches a preset without an entry, so "Twin" from the row before
    // stays; 33 matches nothing and switches to "Custom", which the last row then keeps although
    // 15 equals "Fine".
    const struct {
        float amount;
        const char* shown;
        bool controls;
    } rows[] = {
        {15, "Fine", false},
        {45, "Twin", false},
        // Equal to presets the combo does not offer: they match, the entry stays.
        {30, "Twin", false},
        {60, "Twin", false},
        {33, "Custom", true},
        // Once "Custom", it stays so even for a state equal to a preset.
        {15, "Custom", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.amount);
        changeElsewhere([&](State& s) { s.grain_options = grain(row.amount); });
        EXPECT_EQ(combo->currentText().toStdString(), row.shown);
        EXPECT_EQ(controlsShown(panel.get()), row.controls);
        EXPECT_EQ(panel->filmType()->isHidden(), !row.controls);
        EXPECT_EQ(panel->presets().custom(), row.controls);
        // A refresh must not write the recognised preset back: at amount 30 the combo still says
        // "Twin", whose amount is 45, yet the state has to stay at 30.
        EXPECT_EQ(stored().grain_options, grain(row.amount));
    }
}

TEST_F(EffectPresetPanels, CustomChangesNothingAndAPresetIsOneUndoStep) {
    const auto presets = writtenRepository<GrainProfileList>(presetDir(), {{-1, grainList("")}});
    auto panel = make<FilmGrainTool>(presets);
    ComboBox* combo = panel->presets().combo();
    open();
    changeElsewhere([](State& s) { s.grain_options = grain(33); });
    // Taken after the outside change, and the recordings are emptied too, so the counts below
    // belong to the combo choices alone.
    const std::size_t before = undoSteps();
    m_emitted.clear();
    m_host->renderer->drawn.clear();

    m_now += 2s;
    choose(combo, "Twin Later");
    EXPECT_EQ(undoSteps(), before + 1);
    // Asserted, not merely expected, because the next line indexes the first drawn state.
    ASSERT_EQ(m_host->renderer->drawn.size(), 1u);
    EXPECT_EQ(m_host->renderer->drawn[0].grain_options, grain(45));
    EXPECT_EQ(stored().grain_options.cluster_size, 2.5f);
    EXPECT_FALSE(controlsShown(panel.get()));
    // The chosen entry's own refresh finds the first equal preset.
    EXPECT_EQ(combo->currentText(), "Twin");

    m_now += 2s;
    choose(combo, "Custom");
    // The undo, draw and emission counts are still those of the "Twin Later" choice: one each.
    // Choosing "Custom" adds to none of them and just brings the controls back.
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(m_host->renderer->drawn.size(), 1u);
    EXPECT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(controlsShown(panel.get()));
    // The controls start from the preset's values.
    EXPECT_EQ(slidersOf(panel.get())[1]->value(), 45.0f);
    EXPECT_EQ(stored().grain_options, grain(45));
}

// A list edited by hand: an id twice and the Custom entry's id. Each entry applies its own preset.
TEST_F(EffectPresetPanels, AnIdTwiceKeepsTheFirstAndCustomStaysTheCustomEntrys) {
    // Each item has a different amount, so applying the wrong one of two items with the same id
    // would be seen in the stored state: 15 against 25 for "fine", and 35 if "custom" led to
    // "Mine".
    GrainProfileList list;
    list.default_id = "fine";
    list.profiles = {presetItem<GrainProfileItem>("Fine", "fine", grain(15)),
                     presetItem<GrainProfileItem>("Fine Copy", "fine", grain(25)),
                     presetItem<GrainProfileItem>("Mine", "custom", grain(35)),
                     presetItem<GrainProfileItem>("Coarse", "coarse", grain(55))};
    const auto presets = writtenRepository<GrainProfileList>(presetDir(), {{-1, list}});
    // Logging and capture have to be on before the panel is made, as the messages about skipped
    // items are printed while it is built. The logger is shared by the whole program, so it is
    // switched off again for the other tests.
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    auto panel = make<FilmGrainTool>(presets);
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    for (const char* left :
         {"its id is taken: fine - Fine Copy", "its id is taken: custom - Mine"}) {
        EXPECT_NE(printed.find(left), std::string::npos) << printed;
    }
    ComboBox* combo = panel->presets().combo();
    EXPECT_EQ(entries(combo), QStringList({"Custom", "Fine", "Coarse"}));
    open();

    // "Custom" comes last on purpose: it has to leave the 15 that "Fine" stored, whereas applying
    // the item with the same id would store 35.
    const struct {
        const char* entry;
        Grain stored;
        bool custom;
    } rows[] = {
        {"Coarse", grain(55), false},
        {"Fine", grain(15), false},
        {"Custom", grain(15), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        m_now += 2s;
        choose(combo, row.entry);
        EXPECT_EQ(stored().grain_options, row.stored);
        EXPECT_EQ(combo->currentText().toStdString(), row.entry);
        EXPECT_EQ(panel->presets().custom(), row.custom);
        EXPECT_EQ(controlsShown(panel.get()), row.custom);
    }

    // The reset takes the first preset of the default id.
    changeElsewhere([](State& s) { s.grain_options = grain(33); });
    m_now += 2s;
    panel->header()->resetButton()->click();
    EXPECT_EQ(stored().grain_options, grain(15));
}

TEST_F(EffectPresetPanels, ResetTakesTheDefaultPresetOrTheApplicationDefaults) {
    // The expectation for a reset without a usable default preset is built from the edited record:
    // amount and scale return to the application defaults, while film type, mode, switch and
    // cluster size keep their edited values. With "twin" as default the preset's whole record is
    // taken instead, so cluster size becomes 2.5 and not 3.
    const Grain defaults = services().defaultState().grain_options;
    Grain edited = grain(33);
    edited.resolution_type = 1;
    edited.type = 1;
    edited.enabled = false;
    edited.cluster_size = 3.0f;
    edited.scale.value = 9.0f;
    Grain reset = edited;
    reset.amount.value = defaults.amount.value;
    reset.scale.value = defaults.scale.value;
    const struct {
        const char* defaultId;
        Grain expected;
    } rows[] = {
        {"twin", grain(45)},
        // An id no offered item carries: as without one.
        {"nameless", reset},
        {"", reset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.defaultId);
        // The folder is named after the row's default id, which keeps the lists of the rows apart.
        const auto presets = writtenRepository<GrainProfileList>(presetDir() / row.defaultId,
                                                                 {{-1, grainList(row.defaultId)}});
        auto panel = make<FilmGrainTool>(presets);
        open();
        changeElsewhere([&](State& s) { s.grain_options = edited; });
        const std::size_t before = undoSteps();
        m_now += 2s;
        panel->header()->resetButton()->click();
        EXPECT_EQ(stored().grain_options, row.expected);
        EXPECT_EQ(stored().grain_options.cluster_size, row.expected.cluster_size);
        EXPECT_EQ(stored().grain_options.enabled, row.expected.enabled);
        // Several fields change, but the reset has to be one undo step, with a preset as well as
        // with the defaults.
        EXPECT_EQ(undoSteps(), before + 1);
        ASSERT_FALSE(m_host->renderer->drawn.empty());
        EXPECT_EQ(m_host->renderer->drawn.back().grain_options, row.expected);
    }
}

TEST_F(EffectPresetPanels, AMissingListLeavesOnlyCustomWithItsControls) {
    // No list is written beforehand. Loading still yields a repository, and the error is reported
    // when the panel is made, so the capture surrounds make() and not load().
    const auto presets = GrainProfileRepository::load(presetDir().string());
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    auto panel = make<FilmGrainTool>(presets);
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);
    EXPECT_NE(printed.find("*ERROR* [Tools] Grain: No profile repo found: Morvanta error: Could "
                           "not find profile repository: film"),
              std::string::npos)
        << printed;
    ComboBox* combo = panel->presets().combo();
    EXPECT_EQ(entries(combo), QStringList({"Custom"}));
    open();
    // The amount that selects "Fine" in the other tests; with no list to match, the panel must
    // stay on "Custom" with its controls shown.
    changeElsewhere([](State& s) { s.grain_options = grain(15); });
    EXPECT_TRUE(controlsShown(panel.get()));
    EXPECT_EQ(combo->currentIndex(), 0);
    m_now += 2s;
    panel->header()->resetButton()->click();
    EXPECT_EQ(stored().grain_options.amount.value,
              services().defaultState().grain_options.amount.value);
}

// Film type and mode go with every value action; a stored type the combo lacks shows no entry
// and is stored as 0; the reversed "Resolution" range still stores the slider's value.
TEST_F(EffectPresetPanels, TheGrainControlsStoreTogether) {
    const auto presets = writtenRepository<GrainProfileList>(presetDir(), {{-1, grainList("")}});
    auto panel = make<FilmGrainTool>(presets);
    open();
    // The edits come from outside so that the panel has to display a film type, 7, for which it
    // has no entry. Mode 1 is "Noise", which makes the later choice of "Analogue" a real change to
    // 0.
    changeElsewhere([](State& s) {
        s.grain_options = grain(33);
        s.grain_options.resolution_type = 7;
        s.grain_options.type = 1;
    });
    EXPECT_EQ(panel->filmType()->comboBox()->currentIndex(), -1);
    EXPECT_EQ(panel->mode()->comboBox()->currentText(), "Noise");
    SliderTextInput* resolution = slidersOf(panel.get())[2];
    // Set before the recordings are cleared, so the single send checked below is that of the mode
    // choice, and it must carry the slider's 100 along.
    resolution->setValue(100.0f);
    m_emitted.clear();
    choose(panel->mode()->comboBox(), "Analogue");
    ASSERT_EQ(m_emitted.size(), 1u);
    // A reference into the recorded list, valid as long as nothing further is emitted.
    const Grain& sent = m_emitted[0].state.grain_options;
    EXPECT_EQ(sent.resolution_type, 0);
    EXPECT_EQ(sent.type, 0);
    EXPECT_EQ(sent.resolution_factor.value, 100.0f);
    // The range's minimum is itself 100, so the stored value sits exactly on that bound and must
    // arrive there unchanged.
    EXPECT_EQ(sent.resolution_factor.min, 100.0f);
    EXPECT_EQ(sent.amount.value, 33.0f);
}

TEST_F(EffectPresetPanels, HalationResetWithoutPresetTurnsTheMaskOffAndKeepsTheSwitch) {
    // The list exists but holds no presets, unlike the missing list above; the reset has no preset
    // to take and falls back to the application defaults.
    const auto presets =
        writtenRepository<HalationProfileList>(presetDir(), {{-1, HalationProfileList{}}});
    auto panel = make<HalationTool>(presets);
    EXPECT_EQ(panel->presets().combo()->width(), 200);
    open();
    changeElsewhere([](State& s) {
        s.halation_options.enabled = true;
        s.halation_options.opacity.value = 12.0f;
    });
    m_emitted.clear();
    panel->maskMode()->click();
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted[0].state.halation_options.mask_view.mode);

    m_now += 2s;
    panel->header()->resetButton()->click();
    const Halation defaults = services().defaultState().halation_options;
    // The mask has to be off in the stored state and on its button alike. The switch keeps the
    // true set above, while the opacity goes from 12 back to its default.
    EXPECT_FALSE(stored().halation_options.mask_view.mode);
    EXPECT_FALSE(panel->maskMode()->isChecked());
    EXPECT_TRUE(stored().halation_options.enabled);
    EXPECT_EQ(stored().halation_options.opacity.value, defaults.opacity.value);
}

TEST_F(EffectPresetPanels, BloomResetWithoutPresetTakesTheWholeDefaultRecord) {
    const auto presets =
        writtenRepository<BloomProfileList>(presetDir(), {{-1, BloomProfileList{}}});
    auto panel = make<BloomTool>(presets);
    open();
    changeElsewhere([](State& s) {
        s.bloom_options.enabled = true;
        s.bloom_options.mask_view.mode = true;
        s.bloom_options.bloom.thresholds.upper_value = 20.0f;
        s.bloom_options.edges_mask.edge_width = 9.0f;
    });
    EXPECT_TRUE(controlsShown(panel.get()));
    EXPECT_EQ(slidersOf(panel.get())[0]->value(), 20.0f);
    m_now += 2s;
    panel->header()->resetButton()->click();
    const Bloom defaults = services().defaultState().bloom_options;
    EXPECT_EQ(stored().bloom_options, defaults);
    // Bloom differs from halation here: its reset without a preset replaces the record as a whole,
    // so the panel's switch, turned on above, goes back to the default as well.
    EXPECT_FALSE(stored().bloom_options.enabled);
    EXPECT_EQ(stored().bloom_options.edges_mask.edge_width, defaults.edges_mask.edge_width);
}

TEST_F(EffectPresetPanels, ABloomPresetClearsCustomAndAResetToItToo) {
    Bloom soft;
    soft.enabled = true;
    soft.impact.value = 25.0f;
    BloomProfileList list;
    list.default_id = "soft";
    list.profiles = {presetItem<BloomProfileItem>("Soft", "soft", soft)};
    const auto presets = writtenRepository<BloomProfileList>(presetDir(), {{-1, list}});
    auto panel = make<BloomTool>(presets);
    ComboBox* combo = panel->presets().combo();
    open();
    // An impact of 70 differs from the preset's 25, so this refresh finds no match and leaves the
    // panel on "Custom", the state the reset has to end.
    changeElsewhere([](State& s) { s.bloom_options.impact.value = 70.0f; });
    EXPECT_TRUE(panel->presets().custom());
    m_now += 2s;
    panel->header()->resetButton()->click();
    // The default id names "Soft", so the reset applies that preset's full record, its switch
    // included, and the panel leaves "Custom" just as if the entry had been chosen.
    EXPECT_EQ(stored().bloom_options, soft);
    EXPECT_FALSE(panel->presets().custom());
    EXPECT_FALSE(controlsShown(panel.get()));
    EXPECT_EQ(combo->currentText(), "Soft");
    choose(combo, "Custom");
    EXPECT_TRUE(controlsShown(panel.get()));
    // The last slider shows the impact: 25 from the preset, not the 70 from before the reset, so
    // the controls were refreshed while they were hidden or on being shown again.
    EXPECT_EQ(slidersOf(panel.get()).back()->value(), 25.0f);
}

} // namespace
