// The colour head panel: "Gang" copies a moved axis to the other two in the one send, switching
// it on aligns nothing, the switch drives the colour head and the toning together, and the
// reset keeps the switch.
#include "tests/ui/tools/panel_controls.h"
#include "tests/ui/tools/panel_fixture.h"
#include "ui/tools/color_head_tool.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

using morvanta::State;
using morvanta::test::checkBoxOf;
using morvanta::test::moveTo;
using morvanta::test::Panels;
using morvanta::test::slidersOf;

class ColorHeadPanel : public Panels {
protected:
    ColorHeadTool& tool() { return panel<ColorHeadTool>(); }
    SliderTextInput* slider(int index) { return slidersOf(&tool()).at(index); }
    QCheckBox* gang() { return checkBoxOf(&tool(), "Gang"); }
    // A switched-off panel's controls take no input.
    void openSwitchedOn() {
        open();
        changeElsewhere([](State& s) { s.print_options.color_head.enabled = true; });
        m_emitted.clear();
    }
    std::vector<float> axes() {
        const auto& head = stored().print_options.color_head;
        return {head.yellow.value, head.magenta.value, head.cyan.value};
    }
};

TEST_F(ColorHeadPanel, AGangedAxisMovesAllThreeInOneSend) {
    openSwitchedOn();
    moveTo(slider(0), 5.0f);
    EXPECT_EQ(axes(), (std::vector<float>{5.0f, 0.0f, 0.0f}));
    // Switching the gang on aligns nothing until an axis moves.
    gang()->click();
    EXPECT_TRUE(stored().print_options.color_head.colors_gang);
    EXPECT_EQ(axes(), (std::vector<float>{5.0f, 0.0f, 0.0f}));

    m_emitted.clear();
    moveTo(slider(2), 20.0f);
    EXPECT_EQ(axes(), (std::vector<float>{20.0f, 20.0f, 20.0f}));
    EXPECT_EQ(slider(0)->value(), 20.0f);
    EXPECT_EQ(slider(1)->value(), 20.0f);
    ASSERT_EQ(m_emitted.size(), 1u);
    EXPECT_TRUE(m_emitted.back().skipToolRefresh);
    EXPECT_EQ(m_host->renderer->drawn.back().print_options.color_head.magenta.value, 20.0f);
}

TEST_F(ColorHeadPanel, TheSwitchDrivesTheColourHeadAndTheToningTogether) {
    open();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        changeElsewhere([on](State& s) {
            s.print_options.color_head.enabled = !on;
            s.print_options.toning.enabled = on; // out of step: the switch sets both
        });
        tool().header()->onOffBox()->click();
        EXPECT_EQ(stored().print_options.color_head.enabled, on);
        EXPECT_EQ(stored().print_options.toning.enabled, on);
    }
}

TEST_F(ColorHeadPanel, ResetPutsEveryControlBackAndKeepsTheSwitch) {
    openSwitchedOn();
    const float values[] = {10.0f, -10.0f, 30.0f, 50.0f, -50.0f, 70.0f, 20.0f, 40.0f};
    for (int i = 0; i < 8; ++i) {
        moveTo(slider(i), values[i]);
    }
    gang()->click();
    tool().handleReset();
    const auto& print = stored().print_options;
    EXPECT_EQ(axes(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(print.toning.shadows.value, 0.0f);
    EXPECT_EQ(print.toning.midtones.value, 0.0f);
    EXPECT_EQ(print.toning.highlights.value, 0.0f);
    EXPECT_EQ(print.color_head.preserve_exposure.value, 100.0f);
    EXPECT_EQ(print.color_head.blending.opacity.value, 100.0f);
    EXPECT_FALSE(print.color_head.colors_gang);
    EXPECT_FALSE(gang()->isChecked());
    EXPECT_TRUE(print.color_head.enabled);
    EXPECT_TRUE(tool().header()->onOffBox()->isChecked());
}

} // namespace
