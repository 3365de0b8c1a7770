// The film damage panel over lists written by the test and the program's patch repository: the
// photo list comes first, a preset's per-kind opacity and chromaticity survive every action, each
// action sets jitter and freeze, Refresh draws a new pattern, a kind the record lacks is not
// added, a key without a bundle is skipped.
#include "app/logger.h"
#include "core/states/film_resource_source.h"
#include "film/resources/film_resources.h"
#include "film/resources/patch_repo.h"
#include "gpu/kernels/patch_params_cache.h"
#include "tests/ui/tools/effect_preset_list.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/tools/film_damage_tool.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using morvanta::State;
using morvanta::states::FilmDamage;
using morvanta::states::FilmDamageProfileItem;
using morvanta::states::FilmDamageProfileList;
using morvanta::states::FilmDamageProfileRepository;
using morvanta::states::PatchState;
using morvanta::test::choose;
using morvanta::test::entries;
using morvanta::test::presetItem;
using morvanta::test::writtenRepository;

// Scans the record's kinds in order and returns a reference into the record passed in, so that
// record has to live as long as the result is used. An id the record lacks throws instead of
// returning something empty, which fails the test at the lookup.
const PatchState& entry(const FilmDamage& damage, const std::string& id) {
    for (const PatchState& kind : damage.damage_types()) {
        if (kind.id == id) {
            return kind;
        }
    }
    throw std::logic_error("no entry " + id);
}

// Dust at opacity 40 and chromaticity 30, which the panel shows nowhere.
FilmDamage dusty() {
    // Starts from a default record, so the kinds not touched here keep their default values.
    FilmDamage damage;
    damage.enabled = true;
    damage.total_amount.value = 10.0f;
    // Jitter and freeze start off, so a test can tell that an action of the panel switched them
    // on.
    damage.period_jitter = false;
    damage.freeze = false;
    // entry() gives a read-only view, so the kind is copied, changed and written back by id. The
    // default record must already hold "dust", which is why SetUp installs the film resources
    // before any test builds this record.
    PatchState dust = entry(damage, "dust");
    dust.amount.value = 20.0f;
    dust.opacity.value = 40.0f;
    dust.chromaticity.value = 30.0f;
    damage.set_damage_type(dust);
    return damage;
}

// The single profile is also the list's default, so a reset on a panel with this list goes to that
// preset and not to the plain defaults.
FilmDamageProfileList damageList(const char* name, const char* id) {
    FilmDamageProfileList list;
    list.default_id = id;
    list.profiles = {presetItem<FilmDamageProfileItem>(name, id, dusty())};
    return list;
}

class FilmDamagePanel : public morvanta::test::Panels {
protected:
    void SetUp() override {
        Panels::SetUp();
        // As the composition root does: default damage records hold the repository's kinds.
        morvanta::install_film_resources();
    }
    // Builds the panel by hand instead of taking it from the tools column, so each test can pass
    // its own presets and patches. The callers declare both before the panel, so they are
    // destroyed after it.
    std::unique_ptr<FilmDamageTool> make(const FilmDamageProfileRepository& presets,
                                         const morvanta::impl::patch_repo_impl& patches) {
        auto panel = std::make_unique<FilmDamageTool>(StylingMiddle, services(), presets, patches);
        panel->setup();
        panel->resize(250, 1200);
        panel->show();
        return panel;
    }
    std::unique_ptr<FilmDamageTool> make(const FilmDamageProfileRepository& presets) {
        return make(presets, *morvanta::patch_repo());
    }
};

TEST_F(FilmDamagePanel, ThePhotoListComesFirstAndBothMissingIsLogged) {
    // Key 1 holds the photo list and key -1 the list without a kind. With both present only
    // "Photo" is offered, and "Plain" appears when it stands alone. "Custom" is there in each row,
    // even with no list at all.
    const struct {
        const char* name;
        std::map<std::int32_t, FilmDamageProfileList> lists;
        QStringList offered;
    } rows[] = {
        {"both",
         {{1, damageList("Photo", "photo")}, {-1, damageList("Plain", "plain")}},
         {"Custom", "Photo"}},
        {"kind-less only", {{-1, damageList("Plain", "plain")}}, {"Custom", "Plain"}},
        {"none", {}, {"Custom"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row writes into a folder of its own, so lists from an earlier row cannot be found
        // by a later one.
        const auto presets = writtenRepository(m_root / row.name, row.lists);
        // Logging is on just while the panel is built, since the missing list is reported then. It
        // is switched off again before the checks so that the shared logger does not stay on for
        // later tests.
        Logger::instance().setEnabled(true);
        testing::internal::CaptureStdout();
        auto panel = make(presets);
        const std::string printed = testing::internal::GetCapturedStdout();
        Logger::instance().setEnabled(false);
        EXPECT_EQ(entries(panel->presets().combo()), row.offered);
        const bool logged =
            printed.find("*ERROR* [Tools] Damage: No profile repo found: Morvanta error: Could "
                         "not find profile repository: dirt") != std::string::npos;
        // Checks both directions: the message must be printed for the row without lists and must
        // be absent for the other two.
        EXPECT_EQ(logged, row.lists.empty()) << printed;
    }
}

TEST_F(FilmDamagePanel, APresetsHiddenFieldsSurviveEveryActionWhichSetsJitterAndFreeze) {
    const auto presets =
        writtenRepository<FilmDamageProfileList>(m_root, {{1, damageList("Dusty", "dusty")}});
    auto panel = make(presets);
    open();
    ComboBox* combo = panel->presets().combo();
    const auto& kinds = panel->kinds();
    ASSERT_EQ(kinds.size(), 3u);
    auto& cache = *morvanta::get_patch_params_cache();
    // Plants a marker in the shared pattern cache. An action that draws a new pattern empties the
    // map, and any other action leaves the marker in place.
    const auto rememberPattern = [&] { cache.index_map[{"dust", 0, 50, 50, 0}] = 3; };

    // The rows run in order on one record. The preset comes first and supplies the dust values
    // checked after each row. The reset stands before the slider row, because the 9 set for
    // Scratches there has to last through the check box and Refresh to the final check.
    const struct {
        const char* name;
        std::function<void()> act;
        // Whether the action draws a new pattern.
        bool redraws;
    } rows[] = {
        {"preset", [&] { choose(combo, "Dusty"); }, true},
        {"reset to the default preset", [&] { panel->header()->resetButton()->click(); }, false},
        {"kind slider",
         [&] {
             SliderTextInput* amount = kinds.at("Scratches").amount;
             // The value is set before the signal is emitted, so the handler finds 9 in the
             // control.
             amount->setValue(9.0f);
             emit amount->valueAction(true, true);
         },
         false},
        {"kind check box", [&] { kinds.at("Hairs").enabled->click(); }, false},
        {"Refresh", [&] { panel->refreshButton()->click(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both flags go back to false before each action. Otherwise a true left by the previous
        // row would pass for the work of this one.
        changeElsewhere([](State& s) {
            s.film_damage.period_jitter = false;
            s.film_damage.freeze = false;
        });
        // The marker is planted and the drawn list cleared after the edit above, so only what the
        // action itself does is measured.
        rememberPattern();
        m_host->renderer->drawn.clear();
        m_now += 2s;
        row.act();
        const FilmDamage& damage = stored().film_damage;
        // The panel has no control for opacity or chromaticity, so an action that rebuilt the
        // entry from its controls would lose the 40 and 30.
        EXPECT_EQ(entry(damage, "dust").opacity.value, 40.0f);
        EXPECT_EQ(entry(damage, "dust").chromaticity.value, 30.0f);
        EXPECT_EQ(entry(damage, "dust").amount.value, 20.0f);
        EXPECT_TRUE(damage.period_jitter);
        EXPECT_TRUE(damage.freeze);
        EXPECT_EQ(cache.index_map.empty(), row.redraws);
        // Stops the test when nothing was drawn, since back() on an empty list is undefined. The
        // last drawn record must equal the stored one in full, hidden fields included.
        ASSERT_FALSE(m_host->renderer->drawn.empty());
        EXPECT_EQ(m_host->renderer->drawn.back().film_damage, damage);
    }
    EXPECT_EQ(entry(stored().film_damage, "scratches").amount.value, 9.0f);
}

TEST_F(FilmDamagePanel, ResetWithoutPresetTakesTheDefaultsAndKeepsTheSwitch) {
    // The list exists but holds no profile, so the reset has no default preset to go to and falls
    // back on the default state.
    const auto presets =
        writtenRepository<FilmDamageProfileList>(m_root, {{-1, FilmDamageProfileList{}}});
    auto panel = make(presets);
    open();
    changeElsewhere([](State& s) { s.film_damage = dusty(); });
    EXPECT_FALSE(panel->kinds().at("Dust").amount->isHidden());
    m_now += 2s;
    panel->header()->resetButton()->click();
    const FilmDamage defaults = services().defaultState().film_damage;
    const FilmDamage& damage = stored().film_damage;
    EXPECT_TRUE(damage.enabled);
    EXPECT_EQ(damage.total_amount.value, defaults.total_amount.value);
    // Compares the whole entry: the opacity of 40 and chromaticity of 30 must go as well, unlike
    // in a reset to a preset that carries them.
    EXPECT_EQ(entry(damage, "dust"), entry(defaults, "dust"));
    EXPECT_EQ(panel->kinds().at("Dust").amount->value(), entry(defaults, "dust").amount.value);
}

TEST_F(FilmDamagePanel, ARecordWithoutSomeKindsGetsNoneAdded) {
    // A record made from a source of no kinds; it gets dust alone.
    const morvanta::states::FilmResourceSource noKinds{
        [] { return std::vector<morvanta::states::PatchState>{}; }, nullptr};
    // Installing returns the source that was active before. The record is made while the empty
    // source is in place, and the old one is put back at once, so that the FilmDamage{} below has
    // its kinds again.
    const auto* installed = morvanta::states::install_film_resource_source(&noKinds);
    FilmDamage onlyDust;
    morvanta::states::install_film_resource_source(installed);
    // The temporary record lives until the end of this statement, long enough for the reference
    // from entry() to be read. Setting a kind the record lacks adds it, which gives a record of
    // exactly one.
    onlyDust.set_damage_type(entry(FilmDamage{}, "dust"));
    const auto presets = writtenRepository<FilmDamageProfileList>(m_root, {});
    auto panel = make(presets);
    open();
    changeElsewhere([&](State& s) { s.film_damage = onlyDust; });
    // The panel has a Scratches slider even though the record has no such kind. Moving it must not
    // create the entry.
    SliderTextInput* scratches = panel->kinds().at("Scratches").amount;
    scratches->setValue(9.0f);
    emit scratches->valueAction(true, true);
    ASSERT_EQ(stored().film_damage.damage_type_count(), 1u);
    EXPECT_EQ(stored().film_damage.damage_types()[0].id, "dust");
}

TEST_F(FilmDamagePanel, AKeyWithoutBundleGetsNoControlsAndIsLogged) {
    // Works on a copy, so key 77 does not reach the installed repository that other tests use. The
    // key is added without a bundle to go with it.
    morvanta::impl::patch_repo_impl patches = *morvanta::patch_repo();
    patches.keys.push_back(77);
    const auto presets = writtenRepository<FilmDamageProfileList>(m_root, {});
    Logger::instance().setEnabled(true);
    Logger::instance().setDebugEnabled(true);
    // The capture covers building, opening and Refresh, so Refresh too has to cope with the key
    // that has no bundle.
    testing::internal::CaptureStdout();
    auto panel = make(presets, patches);
    open();
    panel->refreshButton()->click();
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setDebugEnabled(false);
    Logger::instance().setEnabled(false);
    EXPECT_NE(printed.find("DEBUG [Tools] Film Damage: patch bundle unavailable 77"),
              std::string::npos)
        << printed;
    // Three is also the count with the unchanged repository, so key 77 added nothing. The map is
    // keyed by the title shown, "Dust", not by the record's id "dust".
    EXPECT_EQ(panel->kinds().size(), 3u);
    EXPECT_EQ(panel->kinds().count("Dust"), 1u);
}

TEST_F(FilmDamagePanel, TheLockFollowsAndSetsTheUiState) {
    const auto presets = writtenRepository<FilmDamageProfileList>(m_root, {});
    auto panel = make(presets);
    open();
    IconButton* lock = panel->header()->lockButton();
    ASSERT_FALSE(lock->isHidden());
    // A copy, not a reference, so the later comparison is against the record as it was before the
    // click.
    const FilmDamage before = stored().film_damage;
    lock->click();
    EXPECT_TRUE(m_ui->settings().settings().ui.editor.tools.filmDamageLocked);
    EXPECT_EQ(stored().film_damage, before);
    // The setting is changed behind the panel's back. The edit that follows makes the panel
    // refresh, and the button must then show the new setting.
    m_ui->settings().settings().ui.editor.tools.filmDamageLocked = false;
    changeElsewhere([](State& s) { s.film_damage.enabled = true; });
    EXPECT_FALSE(lock->isChecked());
}

} // namespace
