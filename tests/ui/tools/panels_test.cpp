// The tools column and its slider panels over a real edit manager with an image open (its
// renderer records what it is asked to draw): a drag reaches the edit without echo and ends as
// one undo step, undo and redo refresh every panel, resets, clamping, the expand panel's colour
// mode, the lock flag, the column's order and positions and the fold state across a restart.
#include "app/edit_manager.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/undo_history.h"
#include "platform/core_assets_manager.h"
#include "tests/app/temp_data_root.h"
#include "tests/ui/test_application.h"
#include "tests/ui/tools/column_titles.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/combo_box.h"
#include "ui/icon_button.h"
#include "ui/named_combo_box.h"
#include "ui/scroll_area.h"
#include "ui/slider.h"
#include "ui/slider_text_input.h"
#include "ui/text_edit.h"
#include "ui/tools/expand_tool.h"
#include "ui/tools/film_compression_tool.h"
#include "ui/tools/film_developer_tool.h"
#include "ui/tools/record_tool.h"
#include "ui/tools/source_tool.h"
#include "ui/tools/tools_panel.h"
#include "ui/tools/vignette_tool.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using morvanta::State;
using morvanta::test::mouse;
using morvanta::test::Panels;
using morvanta::test::slidersOf;
using morvanta::test::valuesOf;

// Drives panels with mouse events, signals or direct handler calls, then compares the sliders, the
// stored edit, the emitted settings and the drawn states. A change made in a panel should reach
// the edit marked to skip the tool refresh, while undo, presets and changes from elsewhere should
// come back to the controls. Most tests open the picture first and clear the records just before
// the action, so that counts cover that action alone. Sliders are mostly taken by index, in the
// order the panel holds them.
TEST_F(Panels, ADragSendsEachValueWithoutEchoAndEndsAsOneUndoStep) {
    open();
    // A switched-off panel's controls take no input.
    changeElsewhere([](State& s) { s.vignette_options.enabled = true; });
    m_emitted.clear();
    m_host->renderer->drawn.clear();
    // Sets the drag two seconds after the switch-on. The checks after the undo expect the two to
    // be separate steps.
    m_now += 2s;
    VignetteTool& vignette = panel<VignetteTool>();
    FilmCompressionTool& compression = panel<FilmCompressionTool>();
    // Held by the edit but not shown: a refresh of either panel during the drag would show it.
    stored().vignette_options.gradient.feather.value = 20.0f;
    // Written straight into the stored edit, so nothing is emitted and the sliders keep their old
    // values until some refresh reads the record.
    stored().film_compression.impact.value = 10.0f;
    const float featherShown = slidersOf(&vignette)[2]->value();
    const float impactShown = slidersOf(&compression)[0]->value();

    Slider* exposure = slidersOf(&vignette)[0]->findChild<Slider*>();
    // The drag goes as far as x = 80, so the slider must be wide enough for each position to fall
    // inside it.
    ASSERT_GT(exposure->width(), 100);
    mouse(exposure, QEvent::MouseButtonPress, 20, 1000);
    for (int x : {35, 50, 65, 80}) {
        // The moves follow each other by 100 ms, against the two seconds used elsewhere to set
        // changes apart.
        m_now += 100ms;
        mouse(exposure, QEvent::MouseMove, x, 1000);
        EXPECT_EQ(slidersOf(&vignette)[2]->value(), featherShown);
        EXPECT_EQ(slidersOf(&compression)[0]->value(), impactShown);
    }
    mouse(exposure, QEvent::MouseButtonRelease, 80, 1000);

    // One for the press at 20 and one for each of the four moves gives five; the release at 80,
    // where the last move ended, adds none.
    ASSERT_EQ(m_emitted.size(), 5u);
    for (const EditSettings& emitted : m_emitted) {
        EXPECT_TRUE(emitted.skipToolRefresh);
    }
    ASSERT_EQ(m_host->renderer->drawn.size(), 5u);
    const float last = exposure->value();
    EXPECT_EQ(m_host->renderer->drawn.back().vignette_options.exposure.value, last);
    EXPECT_EQ(stored().vignette_options.exposure.value, last);
    // The first and last values differ, so the drag really moved the slider and did not send one
    // value five times.
    EXPECT_NE(m_emitted.front().state.vignette_options.exposure.value, last);

    // One step back is the edit before the drag.
    m_history->undo();
    // A single undo passes over all five values back to -0.25, the exposure before the press, and
    // leaves the earlier switch-on in place.
    EXPECT_FLOAT_EQ(stored().vignette_options.exposure.value, -0.25f);
    EXPECT_TRUE(stored().vignette_options.enabled);
    EXPECT_FLOAT_EQ(slidersOf(&vignette)[0]->value(), -0.25f);
}

// The slider is told the restored value; the value it sent before must count as a change again,
// or the slider shows one value while the edit holds another.
TEST_F(Panels, AfterAChangeFromOutsideTheSliderReachesTheEditWithItsLastSentValue) {
    const struct {
        const char* change;
        std::function<void(Tool&)> make;
        // A value below zero acts as the marker, so a row cannot expect a negative exposure
        // without changing the test at the comparison below.
        float shownAfter; // -1: the value of the first click
    } rows[] = {
        {"undo", [this](Tool&) { m_history->undo(); }, -1.0f},
        {"reset", [](Tool& tool) { tool.header()->resetButton()->click(); }, 0.0f},
        {"preset",
         [this](Tool&) {
             // The preset is a copy of the current edit with one field changed, so the exposure is
             // the only difference it brings.
             State preset = stored();
             preset.input.camera.exposure.compensation = 1.5f;
             m_edits->apply_preset(preset);
         },
         1.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        open();
        SourceTool& source = panel<SourceTool>();
        SliderTextInput* input = nullptr;
        for (SliderTextInput* candidate : slidersOf(&source)) {
            for (QLabel* label : candidate->findChildren<QLabel*>()) {
                // Found by its label rather than by index, so the test does not depend on where
                // the slider stands in the panel.
                if (label->text() == "Exposure Comp.") {
                    input = candidate;
                }
            }
        }
        ASSERT_NE(input, nullptr);
        Slider* slider = input->findChild<Slider*>();
        ASSERT_GT(slider->width(), 100);
        quint64 time = 10000;
        const auto click = [&](int x) {
            // Two seconds between clicks make each a step of its own, so in the undo row one undo
            // returns from the second click to the first.
            m_now += 2s;
            time += 1000; // never a double press
            mouse(slider, QEvent::MouseButtonPress, x, time);
            mouse(slider, QEvent::MouseButtonRelease, x, time);
            return input->value();
        };
        const float first = click(80);
        // This is the value sent last before the outside change. The click at 30 further down
        // produces it again, which is the case under test.
        const float second = click(30);
        ASSERT_NE(first, second);
        ASSERT_FLOAT_EQ(stored().input.camera.exposure.compensation, second);

        m_now += 2s;
        row.make(source);
        const float shown = row.shownAfter < 0.0f ? first : row.shownAfter;
        EXPECT_FLOAT_EQ(input->value(), shown);
        EXPECT_FLOAT_EQ(stored().input.camera.exposure.compensation, shown);

        // Cleared after the outside change, so a state found later can only come from the repeated
        // click.
        m_host->renderer->drawn.clear();
        EXPECT_FLOAT_EQ(click(30), second);
        EXPECT_FLOAT_EQ(stored().input.camera.exposure.compensation, second);
        const std::vector<State>& drawn = m_host->renderer->drawn;
        EXPECT_FALSE(drawn.empty());
        // The check above does not end the test, so this guard keeps back() off an empty list and
        // lets the remaining rows run.
        if (!drawn.empty()) {
            EXPECT_FLOAT_EQ(drawn.back().input.camera.exposure.compensation, second);
        }
    }
}

TEST_F(Panels, UndoAndRedoRefreshEveryPanelToTheRestoredRecord) {
    open();
    FilmDeveloperTool& developer = panel<FilmDeveloperTool>();
    ExpandTool& expand = panel<ExpandTool>();
    m_now += 2s;
    slidersOf(&developer)[0]->setValue(40.0f);
    // Calls the panel's handler directly, without mouse events; the clock is moved before each of
    // the two edits so that they become two steps.
    developer.handleValueAction(true, true);
    m_now += 2s;
    slidersOf(&expand)[1]->setValue(110.0f);
    expand.header()->onOffBox()->setChecked(true);
    // One call sends both the new slider value and the switch, so a single undo must take both
    // back.
    expand.handleValueAction();
    EXPECT_TRUE(stored().expand.enabled);

    m_history->undo();
    EXPECT_EQ(valuesOf(&expand), (std::vector<float>{0, 100}));
    EXPECT_FALSE(expand.header()->onOffBox()->isChecked());
    EXPECT_FALSE(expand.body()->isEnabled());
    // The first undo touches only the later edit: the developer panel still shows 40 while the
    // expand panel is back at 0 and 100.
    EXPECT_EQ(valuesOf(&developer), (std::vector<float>{40, 0, 100, 0}));
    m_history->undo();
    EXPECT_EQ(valuesOf(&developer), (std::vector<float>{0, 0, 100, 0}));
    m_history->redo();
    m_history->redo();
    EXPECT_EQ(valuesOf(&developer), (std::vector<float>{40, 0, 100, 0}));
    EXPECT_EQ(valuesOf(&expand), (std::vector<float>{0, 110}));
    EXPECT_TRUE(expand.header()->onOffBox()->isChecked());
}

TEST_F(Panels, EachResetGivesItsDefaults) {
    const struct {
        const char* panel;
        // A function rather than a pointer, so the panel is looked up when the row runs, after the
        // picture is open.
        std::function<Tool*()> find;
        std::function<void(State&)> edit;
        std::vector<float> shown;
        // False where the reset also switches the panel off, as in the expand row; true where the
        // switch stays as it was.
        bool keepsSwitch;
        std::function<void(const State&)> check;
    } rows[] = {
        {"developer, switched on: stays on",
         [this] { return static_cast<Tool*>(&panel<FilmDeveloperTool>()); },
         [](State& s) {
             s.input.developer.enabled = true;
             s.input.developer.contrast.value = 50;
             s.input.developer.midtone_point.value = -20;
             s.input.developer.color_contrast.value = 10;
             s.input.developer.color_boost.value = 70;
         },
         {0, 0, 100, 0},
         true,
         [](const State& s) { EXPECT_TRUE(s.input.developer.enabled); }},
        {"compression, switched off: stays off",
         [this] { return static_cast<Tool*>(&panel<FilmCompressionTool>()); },
         [](State& s) {
             s.film_compression.impact.value = 5;
             s.film_compression.white_point.value = 60;
             s.film_compression.range.value = 90;
             s.film_compression.color_density.value = 0;
         },
         {60, 100, 30, 50},
         true,
         [](const State& s) { EXPECT_FALSE(s.film_compression.enabled); }},
        {"expand, switched on in Luma: off and Normal",
         [this] { return static_cast<Tool*>(&panel<ExpandTool>()); },
         [](State& s) {
             s.expand.enabled = true;
             s.expand.blacks.value = 20;
             s.expand.whites.value = 50;
             // Mode 1 is Luma in the panel's list. The reset must bring back both mode 0 and an
             // impact of 1, so both start elsewhere.
             s.expand.value = {1, 0.5f};
         },
         {0, 100},
         false,
         [](const State& s) {
             EXPECT_FALSE(s.expand.enabled);
             EXPECT_EQ(s.expand.value.mode, 0);
             EXPECT_EQ(s.expand.value.impact, 1.0f);
         }},
        {"vignette, switched on: stays on",
         [this] { return static_cast<Tool*>(&panel<VignetteTool>()); },
         [](State& s) {
             auto& v = s.vignette_options;
             v.enabled = true;
             v.exposure.value = 1.5f;
             v.gradient = {{10, 0, 100, 0, 1}, {20, 0, 100, 0, 1}};
             v.ratio.value = -40;
             v.position.coord = {0.5f, -0.5f};
             v.opacity.value = 30;
         },
         {-0.25f, 50, 100, 0, 0, 0},
         true,
         [](const State& s) {
             EXPECT_TRUE(s.vignette_options.enabled);
             EXPECT_EQ(s.vignette_options.opacity.value, 30.0f); // not the panel's to reset
         }},
    };
    open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.panel);
        changeElsewhere(row.edit);
        Tool* tool = row.find();
        // Read before the reset, since the expected switch depends on it: the compression panel
        // was off and stays off, the vignette was on and stays on.
        const bool wasOn = tool->header()->onOffBox()->isChecked();
        m_emitted.clear();
        tool->header()->resetButton()->click();
        // However many fields the reset changes, they must arrive together as one emission.
        ASSERT_EQ(m_emitted.size(), 1u);
        EXPECT_TRUE(m_emitted[0].skipToolRefresh);
        EXPECT_EQ(valuesOf(tool), row.shown);
        row.check(stored());
        EXPECT_EQ(tool->header()->onOffBox()->isChecked(), row.keepsSwitch && wasOn);
    }
    EXPECT_EQ(panel<ExpandTool>().colorMode()->comboBox()->currentText(), "Normal");
}

TEST_F(Panels, TypedAndStoredValuesOutsideARangeAreClamped) {
    open();
    VignetteTool& vignette = panel<VignetteTool>();
    // Typed into the exposure field (-2 to 2).
    auto* field = slidersOf(&vignette)[0]->findChild<TextEdit*>();
    field->setText("5");
    // The signal is sent by hand to stand for the Enter key, as the text is set from code. The
    // typed 5 is then cut to the upper end, 2.
    emit field->textEditedByEnterKey();
    EXPECT_EQ(stored().vignette_options.exposure.value, 2.0f);

    // A stored centre off the frame shows at the end and is not written back by the refresh.
    changeElsewhere([](State& s) { s.vignette_options.position.coord = {3.0f, -7.0f}; });
    m_emitted.clear();
    // Sliders 4 and 5 hold the centre's x and y. The stored 3 shows as 1 and the stored -7 as -1,
    // while the record keeps its own numbers.
    EXPECT_EQ(slidersOf(&vignette)[4]->value(), 1.0f);
    EXPECT_EQ(slidersOf(&vignette)[5]->value(), -1.0f);
    EXPECT_EQ(stored().vignette_options.position.coord.x, 3.0f);
    EXPECT_TRUE(m_emitted.empty());
    // The next change stores what the sliders show.
    vignette.handleValueAction(true, true);
    EXPECT_EQ(stored().vignette_options.position.coord.x, 1.0f);
    EXPECT_EQ(stored().vignette_options.position.coord.y, -1.0f);
}

TEST_F(Panels, TheSwitchSendsTheRecordAndDimsTheBody) {
    open();
    FilmCompressionTool& compression = panel<FilmCompressionTool>();
    EXPECT_FALSE(compression.body()->isEnabled());
    compression.header()->onOffBox()->click();
    EXPECT_TRUE(stored().film_compression.enabled);
    // The switch sends the whole record and not just the flag, so the impact of 60 and white point
    // of 100 shown by the sliders must be in it.
    EXPECT_EQ(stored().film_compression.impact.value, 60.0f);
    EXPECT_EQ(stored().film_compression.white_point.value, 100.0f);
    EXPECT_TRUE(compression.body()->isEnabled());
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted[0].skipToolRefresh);
}

TEST_F(Panels, TheColourModeStoresFullImpactAndIgnoresModesItDoesNotList) {
    open();
    ExpandTool& expand = panel<ExpandTool>();
    // Starts from an impact of 0.3, so that the full impact found after choosing a mode must have
    // been set by that choice.
    changeElsewhere([](State& s) { s.expand.value = {0, 0.3f}; });
    ComboBox* modes = expand.colorMode()->comboBox();
    ASSERT_EQ(modes->count(), 2);
    EXPECT_EQ(modes->itemText(1), "Luma");
    modes->setCurrentIndex(1);
    // Qt sends activated only for a user's choice, not for an index set from code, so the test has
    // to send it.
    emit modes->activated(1);
    EXPECT_EQ(stored().expand.value.mode, 1);
    EXPECT_EQ(stored().expand.value.impact, 1.0f);

    // A blending mode from a preset that the list does not offer.
    changeElsewhere([](State& s) { s.expand.value.mode = 5; });
    // Mode 5 has no entry, so the list stays on Luma, the last mode it could show. The following
    // change to mode 0 proves that refreshes still get through.
    EXPECT_EQ(modes->currentIndex(), 1);
    changeElsewhere([](State& s) { s.expand.value.mode = 0; });
    EXPECT_EQ(modes->currentIndex(), 0);
}

// A panel with the lock, as the film damage panel has it.
class LockingTool : public RecordTool<morvanta::states::FilmDamage> {
public:
    // The lambda's return type is spelled out because without it the record would be returned as a
    // copy and not as a reference into the state.
    LockingTool(const ToolServices& services)
        : RecordTool(
              StylingSingle, "Lock", services,
              [](const State& s) -> const morvanta::states::FilmDamage& { return s.film_damage; },
              &EditManager::set_FilmDamage) {
        useLock(&UIState::Editor::Tools::filmDamageLocked);
    }
    std::string toolName() const override { return "Locking Test Tool"; }
};

TEST_F(Panels, TheLockIsPublishedAndKeepsThePartAcrossAPreset) {
    open();
    LockingTool tool(services());
    // This tool stands outside the column, so the test sets it up itself.
    tool.setup();
    std::vector<UIState> published;
    m_subscriptions.add(
        m_ui->uiStateObservable().subscribe([&](const UIState& s) { published.push_back(s); }));
    // The tool is never shown, so isVisible() would be false; isVisibleTo() asks whether the
    // button would appear if the tool were.
    EXPECT_TRUE(tool.header()->lockButton()->isVisibleTo(&tool));
    tool.header()->lockButton()->click();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0].editor.tools.filmDamageLocked);
    EXPECT_TRUE(published[0].editor.presetsChanged);
    EXPECT_TRUE(m_emitted.empty()); // the edit is not changed

    State preset = stored();
    preset.film_damage.period = stored().film_damage.period + 3;
    m_edits->apply_preset(preset);
    // The preset carries the old period plus 3, so subtracting 3 gives the old period: the locked
    // part kept its value.
    EXPECT_EQ(stored().film_damage.period, preset.film_damage.period - 3);

    // A refresh shows the flag as the UI state holds it.
    m_store->settings().ui.editor.tools.filmDamageLocked = false;
    // An empty change is enough to make the panels refresh. The flag was written into the store
    // without being published.
    changeElsewhere([](State&) {});
    EXPECT_FALSE(tool.header()->lockButton()->isChecked());
}

TEST_F(Panels, TheColumnStacksThePanelsInOrderAndFollowsTheToolsValue) {
    ToolsPanel& tools = column();
    const std::vector<Tool*>& panels = tools.panels();
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        Tool* tool = panels[i];
        titles.push_back(tool->header()->titleLabel()->text().toStdString());
        // The first panel is tested before the last, so a column with a single panel would be
        // marked "top".
        const char* position = i == 0 ? "top" : i + 1 == panels.size() ? "bottom" : "middle";
        EXPECT_EQ(tool->header()->property("position").toString(), position) << titles.back();
        EXPECT_EQ(tool->property("position"), tool->header()->property("position"));
        // Two levels up is the viewport, so the panels share the scrolled content widget as their
        // direct parent.
        EXPECT_EQ(tool->parentWidget()->parentWidget(), tools.scrollArea()->viewport());
    }
    EXPECT_TRUE(morvanta::test::inColumnOrder(titles)) << ::testing::PrintToString(titles);
    EXPECT_EQ(tools.scrollArea()->size(), QSize(250, 800));
    // Before the first emission the sliders show their defaults, in their texts too.
    SliderTextInput* whitePoint = slidersOf(&panel<FilmCompressionTool>())[1];
    EXPECT_EQ(whitePoint->value(), 100.0f);
    // The second label in the slider holds the number, written with two decimals.
    EXPECT_EQ(whitePoint->findChildren<QLabel*>().at(1)->text(), "100.00");

    m_store->settings().ui.editor.panels.tools = "";
    // Writing to the store tells nobody, so the column follows the new value only once it is
    // published.
    m_ui->publishUiState();
    EXPECT_FALSE(tools.isVisible());
    m_store->settings().ui.editor.panels.tools = "Tools";
    m_ui->publishUiState();
    EXPECT_TRUE(tools.isVisible());
}

TEST_F(Panels, AFoldedPanelStaysFoldedAfterARestart) {
    VignetteTool& vignette = panel<VignetteTool>();
    clickHeader(vignette);
    EXPECT_FALSE(vignette.body()->isVisible());
    // The old column is destroyed here, so the vignette reference above must not be used from this
    // point on.
    for (Tool* tool : restart().panels()) {
        const bool folded = dynamic_cast<VignetteTool*>(tool) != nullptr;
        EXPECT_EQ(tool->body()->isVisible(), !folded);
        EXPECT_EQ(tool->header()->property("expanded").toString(), folded ? "false" : "true");
    }
}

} // namespace
