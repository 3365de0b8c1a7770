// The print panel: its media list from the catalogue (none without films), "Target White" only
// for media from the database, a reset that keeps the medium and its target white, and print
// and colour head edits that leave each other's fields alone in either order.
#include "core/states/print_media_registry.h"
#include "tests/ui/tools/catalogue_fixture.h"
#include "tests/ui/tools/panel_controls.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"
#include "ui/tools/color_head_tool.h"
#include "ui/tools/print_tool.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::State;
using morvanta::test::checkBoxOf;
using morvanta::test::moveTo;
using morvanta::test::slidersOf;

// Works the print panel through its media list, sliders and check box, and reads the outcome from
// the stored print options. Films and papers are stored before the picture opens, because the
// media list is filled from the catalogue. The panel is then switched on, as its controls are
// otherwise disabled, and the emitted settings are cleared. Slider 0 is the target white and
// slider 1 the exposure, so the tests depend on that order.
class PrintPanel : public morvanta::test::CataloguePanels {
protected:
    PrintTool& tool() { return panel<PrintTool>(); }
    ComboBox* media() { return tool().findChild<NamedComboBox*>()->comboBox(); }
    SliderTextInput* slider(int index) { return slidersOf(&tool()).at(index); }
    // A switched-off panel's controls take no input.
    void openSwitchedOn() {
        open();
        changeElsewhere([](State& s) { s.print_options.enabled = true; });
        m_emitted.clear();
    }
    void chooseMedium(int index) {
        media()->setCurrentIndex(index);
        // Setting the index from code does not count as a user's choice in Qt, so the signal that
        // reports one is sent here.
        emit media()->activated(index);
    }
};

TEST_F(PrintPanel, OnlyAMediumFromTheDatabaseTakesATargetWhite) {
    store({{"film-neg", "Negative One", "negative"}}, {{"paper-db", "Database Paper", "paper"}});
    openSwitchedOn();
    const auto& listed = m_catalogue->state().print_media;
    ASSERT_EQ(media()->count(), static_cast<int>(listed.size()));
    const int fromDatabase = media()->findData("paper-db");
    // findData gives -1 for an id that is not listed, which must not reach chooseMedium as an
    // index.
    ASSERT_GE(fromDatabase, 0);
    const int builtIn = media()->findData(
        QString::fromUtf8(morvanta::states::kDefaultPrintMediaId.data(),
                          static_cast<qsizetype>(morvanta::states::kDefaultPrintMediaId.size())));
    ASSERT_GE(builtIn, 0);
    EXPECT_EQ(media()->currentIndex(), builtIn);
    // The panel itself is on, so the slider is disabled because of the built-in medium and not
    // because of the switch.
    EXPECT_FALSE(slider(0)->findChild<Slider*>()->isEnabled());

    chooseMedium(fromDatabase);
    EXPECT_TRUE(slider(0)->findChild<Slider*>()->isEnabled());
    EXPECT_EQ(stored().print_options.print_media.profile.id, "paper-db");
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted.back().skipToolRefresh);

    chooseMedium(builtIn);
    EXPECT_FALSE(slider(0)->findChild<Slider*>()->isEnabled());
}

TEST_F(PrintPanel, WithoutFilmProfilesTheMediaListStaysEmptyAndTheMediumIsKept) {
    openSwitchedOn();
    EXPECT_EQ(media()->count(), 0);
    const std::string medium = stored().print_options.print_media.profile.id;
    // The list has no current entry, yet moving the exposure sends the print options. The medium's
    // id must survive that and not be replaced by the list's missing choice.
    moveTo(slider(1), 1.0f);
    EXPECT_EQ(stored().print_options.exposure, 1.0f);
    EXPECT_EQ(stored().print_options.print_media.profile.id, medium);
}

TEST_F(PrintPanel, ResetKeepsTheMediumAndItsTargetWhite) {
    store({{"film-neg", "Negative One", "negative"}}, {{"paper-db", "Database Paper", "paper"}});
    openSwitchedOn();
    chooseMedium(media()->findData("paper-db"));
    moveTo(slider(0), 1.5f);
    moveTo(slider(1), 1.0f);
    moveTo(slider(2), 20.0f);
    moveTo(slider(3), -30.0f);
    moveTo(slider(4), 40.0f);
    checkBoxOf(&tool(), "Analogue Range Limiter")->click();
    // Makes sure the click turned the limiter on; otherwise finding it off after the reset would
    // prove nothing.
    ASSERT_TRUE(stored().print_options.print_film_emulation);

    tool().handleReset();
    const auto& print = stored().print_options;
    EXPECT_EQ(print.print_media.profile.id, "paper-db");
    EXPECT_EQ(print.print_media.iso_index, 1.5f);
    EXPECT_EQ(print.exposure, 0.0f);
    EXPECT_EQ(print.tonal_contrast.value, 0.0f);
    EXPECT_EQ(print.color_density.value, 0.0f);
    // Saturation rests at 100, unlike the other sliders reset here, which go back to 0.
    EXPECT_EQ(print.saturation.value, 100.0f);
    EXPECT_FALSE(print.print_film_emulation);
    EXPECT_FALSE(checkBoxOf(&tool(), "Analogue Range Limiter")->isChecked());
    EXPECT_EQ(media()->currentData().toString(), "paper-db");
}

TEST_F(PrintPanel, PrintAndColourHeadEditsKeepEachOthersFields) {
    openSwitchedOn();
    // The colour head's record lies inside the print options and has its own switch, so both must
    // be on before its sliders take input.
    changeElsewhere([](State& s) { s.print_options.color_head.enabled = true; });
    ColorHeadTool& head = panel<ColorHeadTool>();
    const struct {
        const char* name;
        bool printFirst;
        float exposure;
        float cyan;
    } rows[] = {{"print first", true, 1.5f, 20.0f}, {"colour head first", false, -1.0f, -10.0f}};
    // The second row starts from the first row's result. Exposure goes from 1.5 to -1 and cyan
    // from 20 to -10, so a panel writing back an old copy of the other's field would show.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto editPrint = [&] { moveTo(slider(1), row.exposure); };
        const auto editHead = [&] { moveTo(slidersOf(&head).at(2), row.cyan); };
        if (row.printFirst) {
            editPrint();
            editHead();
        } else {
            editHead();
            editPrint();
        }
        EXPECT_EQ(stored().print_options.exposure, row.exposure);
        EXPECT_EQ(stored().print_options.color_head.cyan.value, row.cyan);
    }
}

} // namespace
