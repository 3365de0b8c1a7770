// The output panel over a real edit manager with an image open: the profile choice and "Same as
// input" reach the edit without echo and are undone with it, a stored choice shows as what Apply
// will use, so does "Same as input", the list takes a profile registered after it was filled, and
// reset.
#include "pipeline/icc_profile_manager.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/tools/output_tool.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using morvanta::State;
using morvanta::test::Panels;
using morvanta::test::slidersOf;

std::vector<std::string> listed(const OutputTool& output) {
    std::vector<std::string> names;
    for (int i = 0; i < output.profileList()->count(); ++i) {
        names.push_back(comboItemData(output.profileList(), i));
    }
    return names;
}

std::string shown(const OutputTool& output) {
    return output.profileList()->currentText().toStdString();
}

void choose(OutputTool& output, const std::string& name) {
    const int index = output.profileList()->findData(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    output.profileList()->setCurrentIndex(index);
    emit output.profileList()->activated(index);
}

TEST_F(Panels, TheProfileChoiceIsStoredWithoutEchoAndUndoneWithTheEdit) {
    open();
    OutputTool& output = panel<OutputTool>();
    EXPECT_EQ(listed(output), morvanta::test::testIccProfiles().profileNames());
    EXPECT_TRUE(output.sameAsInput()->isChecked());
    EXPECT_FALSE(output.profileList()->isEnabled());
    EXPECT_FALSE(output.header()->onOffBox()->isVisible());
    EXPECT_TRUE(output.body()->isEnabled());
    const std::string first = shown(output);
    ASSERT_FALSE(first.empty());

    m_now += 2s;
    output.sameAsInput()->click();
    EXPECT_TRUE(output.profileList()->isEnabled());
    EXPECT_EQ(stored().output.color_profile, first);
    m_now += 2s;
    choose(output, "Display P3");
    EXPECT_EQ(stored().output.color_profile, "Display P3");
    EXPECT_EQ(m_host->renderer->drawn.back().output.color_profile, "Display P3");
    ASSERT_EQ(m_emitted.size(), 2u);
    for (const EditSettings& emitted : m_emitted) {
        EXPECT_TRUE(emitted.skipToolRefresh);
    }
    // Choosing what is stored already is no new step.
    choose(output, "Display P3");
    EXPECT_EQ(m_emitted.size(), 2u);

    const struct {
        const char* step;
        void (UndoHistory::*move)();
        std::string stored;
        bool same;
    } steps[] = {
        {"undo the choice", &UndoHistory::undo, first, false},
        {"undo leaving Same as input", &UndoHistory::undo, "", true},
        {"redo leaving Same as input", &UndoHistory::redo, first, false},
        {"redo the choice", &UndoHistory::redo, "Display P3", false},
    };
    for (const auto& step : steps) {
        ((*m_history).*step.move)();
        EXPECT_EQ(stored().output.color_profile, step.stored) << step.step;
        EXPECT_EQ(output.sameAsInput()->isChecked(), step.same) << step.step;
        EXPECT_EQ(output.profileList()->isEnabled(), !step.same) << step.step;
        if (!step.same) {
            EXPECT_EQ(shown(output), step.stored) << step.step;
        }
        EXPECT_EQ(stored().output.opacity.value, 100.0f) << step.step;
    }

    // Back to the image's own profile, which the list shows again.
    m_now += 2s;
    output.sameAsInput()->click();
    EXPECT_EQ(stored().output.color_profile, "");
    EXPECT_FALSE(output.profileList()->isEnabled());
    EXPECT_EQ(shown(output), first);
}

// Ticked, the greyed list names what Apply writes: the source profile when there is one of that
// name, else the working space. The source panel's choice refreshes no panel, yet shows here.
TEST_F(Panels, SameAsInputShowsTheProfileApplyWrites) {
    open();
    OutputTool& output = panel<OutputTool>();
    const std::string working = IccProfileManager::defaultProfileEntry().name;
    // The photo's own profile is registered when its source is made, after the list was filled.
    const std::string embedded = morvanta::test::registerEmbeddedProfile(
        m_root, morvanta::test::rec2020Profile("Panel Test Embedded RGB"));
    ASSERT_EQ(embedded, "Panel Test Embedded RGB");
    const struct {
        std::string source;
        std::string shown;
    } rows[] = {
        {embedded, embedded},
        {"Adobe RGB (1998)", "Adobe RGB (1998)"},
        {"Display P3", "Display P3"},
        {"Nobody's RGB", working},
        {"", working},
        {"Adobe RGB (1998)", "Adobe RGB (1998)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        SourceSettings source = m_edits->current_context().settings.source;
        source.name = row.source;
        m_edits->set_InputColorProfile(source, true, true);
        EXPECT_TRUE(output.sameAsInput()->isChecked());
        EXPECT_FALSE(output.profileList()->isEnabled());
        EXPECT_EQ(shown(output), row.shown);
    }
    // A refresh of the panel (an undo, a preset) shows it too.
    changeElsewhere([](State& s) { s.output.opacity.value = 50.0f; });
    EXPECT_EQ(shown(output), "Adobe RGB (1998)");

    // Unticking keeps writing what was shown.
    m_now += 2s;
    output.sameAsInput()->click();
    EXPECT_EQ(stored().output.color_profile, "Adobe RGB (1998)");
    EXPECT_TRUE(output.profileList()->isEnabled());
}

// A document may name a profile this run does not have; Apply then keeps the image's own, and
// the panel says so without rewriting the stored name.
TEST_F(Panels, AStoredProfileShowsAsWhatApplyWillUse) {
    open();
    OutputTool& output = panel<OutputTool>();
    const struct {
        const char* stored;
        bool same;
    } rows[] = {{"ProPhoto RGB", false}, {"Nobody's RGB", true}, {"", true}, {"Display P3", false}};
    for (const auto& row : rows) {
        changeElsewhere([&](State& s) { s.output.color_profile = row.stored; });
        EXPECT_EQ(output.sameAsInput()->isChecked(), row.same) << row.stored;
        EXPECT_EQ(output.profileList()->isEnabled(), !row.same) << row.stored;
        if (!row.same) {
            EXPECT_EQ(shown(output), row.stored);
        }
        // Moving "Total impact" sends the stored name on.
        m_now += 2s;
        slidersOf(&output)[0]->setValue(60.0f);
        output.handleValueAction(true, true);
        EXPECT_EQ(stored().output.opacity.value, 60.0f) << row.stored;
        EXPECT_EQ(stored().output.color_profile, row.stored);
    }
}

TEST_F(Panels, TheListTakesAProfileRegisteredAfterItWasFilled) {
    OutputTool& output = panel<OutputTool>();
    const std::string name = morvanta::test::registerEmbeddedProfile(
        m_root, morvanta::test::rec2020Profile("Panel Test Wide Gamut"));
    ASSERT_EQ(name, "Panel Test Wide Gamut");
    open();
    changeElsewhere([&](State& s) { s.output.color_profile = name; });
    EXPECT_EQ(listed(output), morvanta::test::testIccProfiles().profileNames());
    EXPECT_FALSE(output.sameAsInput()->isChecked());
    EXPECT_EQ(shown(output), name);
}

TEST_F(Panels, ResetSetsTotalImpactTo100AndKeepsTheProfile) {
    open();
    OutputTool& output = panel<OutputTool>();
    changeElsewhere([](State& s) {
        s.output.opacity.value = 35.0f;
        s.output.color_profile = "Display P3";
    });
    EXPECT_EQ(slidersOf(&output)[0]->value(), 35.0f);
    m_now += 2s;
    output.header()->resetButton()->click();
    EXPECT_EQ(stored().output.opacity.value, 100.0f);
    EXPECT_EQ(stored().output.color_profile, "Display P3");
    EXPECT_EQ(slidersOf(&output)[0]->value(), 100.0f);
    EXPECT_EQ(shown(output), "Display P3");
}

} // namespace
