// The film profile panel over a catalogue of its own: the type filter only lists, a film the
// filter lacks switches it to "All Films", a film the catalogue lacks is shown unselected and
// kept, a catalogue reload rebuilds both lists, and the reset keeps the film.
#include "tests/ui/tools/catalogue_fixture.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"
#include "ui/tools/film_profile_tool.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvanta::State;
using morvanta::test::slidersOf;

// Fixture with a small catalogue and helpers that act on the panel's two lists as a user would.
// The lists are looked up anew on each call.
class FilmProfilePanel : public morvanta::test::CataloguePanels {
protected:
    void SetUp() override {
        CataloguePanels::SetUp();
        // One negative and two slides, so a filter can be seen to leave films out. A later store()
        // adds to these and does not replace them, which the reload test relies on.
        store({{"film-neg", "Negative One", "negative"},
               {"film-slide", "Slide One", "slide"},
               {"film-slide-2", "Slide Two", "slide"}},
              {});
    }
    FilmProfileTool& tool() { return panel<FilmProfileTool>(); }
    // The lists are told apart by position: the first named combo box holds the types and the
    // second the films. Another one placed before them in the panel would shift both lookups.
    ComboBox* types() { return tool().findChildren<NamedComboBox*>().at(0)->comboBox(); }
    ComboBox* films() { return tool().findChildren<NamedComboBox*>().at(1)->comboBox(); }
    static std::vector<std::string> texts(ComboBox* combo) {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i) {
            items.push_back(combo->itemText(i).toStdString());
        }
        return items;
    }
    void chooseType(const QString& name) {
        const int index = types()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        // Qt does not send activated for an index set in code, so the signal is emitted by hand
        // after the new index is in place. A failed assertion above leaves just this helper, and
        // the calling test goes on.
        types()->setCurrentIndex(index);
        emit types()->activated(index);
    }
    void chooseFilm(const std::string& id) {
        // Films are found by the id kept as item data, not by the text shown.
        const int index = films()->findData(QString::fromStdString(id));
        ASSERT_GE(index, 0) << id;
        films()->setCurrentIndex(index);
        emit films()->activated(index);
    }
};

TEST_F(FilmProfilePanel, ATypeOnlyFiltersTheListAndAChosenFilmIsStored) {
    open();
    // Types without a film in the catalogue are listed too: eight entries for just two types in
    // use.
    EXPECT_EQ(texts(types()), (std::vector<std::string>{
                                  "All Films", "Color Negative", "Motion Picture", "Color Positive",
                                  "Black & White", "Instant", "Exotic", "Cross"}));
    chooseType("Color Positive");
    EXPECT_EQ(texts(films()), (std::vector<std::string>{"Slide One", "Slide Two"}));
    // Narrowing the list sends no edit, even though the film list has changed.
    EXPECT_TRUE(m_emitted.empty());

    chooseFilm("film-slide-2");
    EXPECT_EQ(stored().film.profile.id, "film-slide-2");
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted.back().skipToolRefresh);
}

TEST_F(FilmProfilePanel, AFilmOfAnotherTypeSwitchesTheFilterToAllFilms) {
    open();
    chooseType("Color Positive");
    // "film-neg" is not among the two slides listed, so the filter has to give way before the film
    // can be selected.
    changeElsewhere([](State& s) { s.film.profile.id = "film-neg"; });
    EXPECT_EQ(types()->currentIndex(), 0);
    EXPECT_EQ(texts(films()), (std::vector<std::string>{"Negative One", "Slide One", "Slide Two"}));
    EXPECT_EQ(films()->currentText(), "Negative One");
}

TEST_F(FilmProfilePanel, AnUnknownFilmIsShownUnselectedAndKeptByLaterEdits) {
    open();
    changeElsewhere([](State& s) { s.film.profile.id = "gone-film"; });
    // An index of -1 is Qt's way of saying that nothing is selected.
    EXPECT_EQ(films()->currentIndex(), -1);
    EXPECT_EQ(m_emitted.size(), 1u); // the change itself: the refresh sends nothing

    SliderTextInput* push = slidersOf(&tool()).at(0);
    push->setValue(1.0f);
    // The push edit carries the film along, so the unknown id must come from the record and not
    // from the empty selection.
    emit push->valueAction(true, true);
    EXPECT_EQ(stored().film.iso_index, 1.0f);
    EXPECT_EQ(stored().film.profile.id, "gone-film");
}

TEST_F(FilmProfilePanel, AReloadedCatalogueRebuildsBothLists) {
    open();
    chooseType("Color Positive");
    // The reload takes the filter back to the first type. A count of still eight shows that the
    // types were refilled and not appended, and "Mono One" leads the films although it was stored
    // last.
    store({{"film-bw", "Mono One", "bw"}}, {});
    EXPECT_EQ(types()->currentIndex(), 0);
    EXPECT_EQ(types()->count(), 8);
    EXPECT_EQ(texts(films()),
              (std::vector<std::string>{"Mono One", "Negative One", "Slide One", "Slide Two"}));
    EXPECT_TRUE(m_emitted.empty());
}

TEST_F(FilmProfilePanel, ResetSetsPushPullToZeroAndKeepsTheFilmAndTheSwitch) {
    open();
    changeElsewhere([](State& s) {
        s.film.profile.id = "film-slide";
        s.film.enabled = true;
        s.film.iso_index = 1.5f;
    });
    // The chosen filter lacks "film-slide". After the reset the filter must stand on "All Films",
    // or the kept film could not be shown.
    chooseType("Color Negative");
    tool().handleReset();
    EXPECT_EQ(stored().film.iso_index, 0.0f);
    EXPECT_EQ(stored().film.profile.id, "film-slide");
    EXPECT_TRUE(stored().film.enabled);
    EXPECT_EQ(types()->currentIndex(), 0);
    EXPECT_EQ(films()->currentText(), "Slide One");
    EXPECT_EQ(slidersOf(&tool()).at(0)->value(), 0.0f);
}

} // namespace
