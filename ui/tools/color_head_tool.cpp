/*
 * Edits the colour head and toning of a print record through sliders, a gang box and the header
 * switch. An axis slider goes through moveAxis first, so that ganged values are in place before
 * readControls collects them and storeRecord sends them.
 */
#include "ui/tools/color_head_tool.h"

#include <QCheckBox>

using morvanta::states::ColorHead;
using morvanta::states::MappedValue;
using morvanta::states::Print;

ColorHeadTool::ColorHeadTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Color Head", services,
          [](const morvanta::State& state) -> const Print& { return state.print_options; },
          &EditManager::set_Print) {}

SliderTextInput* ColorHeadTool::addAxis(const QString& label, MappedValue ColorHead::*axis,
                                        void (ColorHeadTool::*handler)(bool, bool)) {
    SliderTextInput* input = addSlider(
        label, [axis](Print& p) -> MappedValue& { return p.color_head.*axis; }, 0.0f);
    // The axis goes through its own slot, which moves the ganged axes first.
    disconnect(input, &SliderTextInput::valueAction, this, nullptr);
    // Must follow the disconnect, which drops each connection from this signal to the panel and
    // would take the new one too.
    connect(input, &SliderTextInput::valueAction, this, handler);
    return input;
}

void ColorHeadTool::addContents() {
    m_yellow = addAxis("Yellow - Blue", &ColorHead::yellow, &ColorHeadTool::handleYellowBlue);
    m_magenta = addAxis("Magenta - Green", &ColorHead::magenta, &ColorHeadTool::handleMagentaGreen);
    m_cyan = addAxis("Cyan - Red", &ColorHead::cyan, &ColorHeadTool::handleCyanRed);
    m_gang = new QCheckBox("Gang", body());
    m_gang->setLayoutDirection(Qt::RightToLeft);
    bodyLayout()->addWidget(m_gang);
    // clicked comes from the user, not from setChecked, so showing a record sends nothing. Ticking
    // the box stores the flag but aligns no axis until one is moved.
    connect(m_gang, &QCheckBox::clicked, this, qOverload<bool>(&EditTool::handleValueAction));
    addSlider(
        "Shadows Tone", [](Print& p) -> MappedValue& { return p.toning.shadows; }, 0.0f);
    addSlider(
        "Midtones  Tone", [](Print& p) -> MappedValue& { return p.toning.midtones; }, 0.0f);
    addSlider(
        "Highlights Tone", [](Print& p) -> MappedValue& { return p.toning.highlights; }, 0.0f);
    addSlider(
        "Preserve Exposure",
        [](Print& p) -> MappedValue& { return p.color_head.preserve_exposure; }, 0.0f);
    addSlider(
        "Impact", [](Print& p) -> MappedValue& { return p.color_head.blending.opacity; }, 0.0f);
}

void ColorHeadTool::initControls() {
    RecordTool::initControls();
    const ColorHead head = defaultRecord(services().defaultState()).color_head;
    m_gang->setChecked(head.colors_gang);
    showEnabled(head.enabled);
}

void ColorHeadTool::handleYellowBlue(bool changed, bool saveForUndo) {
    moveAxis(m_yellow, changed, saveForUndo);
}

void ColorHeadTool::handleMagentaGreen(bool changed, bool saveForUndo) {
    moveAxis(m_magenta, changed, saveForUndo);
}

void ColorHeadTool::handleCyanRed(bool changed, bool saveForUndo) {
    moveAxis(m_cyan, changed, saveForUndo);
}

void ColorHeadTool::moveAxis(SliderTextInput* moved, bool changed, bool saveForUndo) {
    if (m_gang->isChecked()) {
        // The axes share one range, so the value always fits.
        for (SliderTextInput* axis : {m_yellow, m_magenta, m_cyan}) {
            if (axis != moved) {
                // Copies the value itself, not the distance moved: 10, 20 and 30 with yellow
                // dragged to 12 end as 12, 12 and 12. setValue emits nothing, so the slots do not
                // set each other off.
                axis->setValue(moved->value());
            }
        }
    }
    // Comes last because it reads all three sliders; a ganged move is stored as one change.
    handleValueAction(changed, saveForUndo);
}

// The switch shows the colour head's state, not the print's.
void ColorHeadTool::showRecord() {
    RecordTool::showRecord();
    m_gang->setChecked(m_record.color_head.colors_gang);
    showEnabled(m_record.color_head.enabled);
}

void ColorHeadTool::readControls() {
    // The switch stands for the colour head here, so the print's own flag is put back after the
    // base has read the controls. With the print on and the switch off, the print stays on while
    // colour head and toning go off.
    const bool printEnabled = m_record.enabled;
    RecordTool::readControls();
    m_record.enabled = printEnabled;
    m_record.color_head.colors_gang = m_gang->isChecked();
    m_record.color_head.enabled = switchedOn();
    m_record.toning.enabled = switchedOn();
    showEnabled(m_record.color_head.enabled);
}

void ColorHeadTool::resetRecord(const morvanta::State& defaults) {
    RecordTool::resetRecord(defaults);
    m_record.color_head.colors_gang = defaultRecord(defaults).color_head.colors_gang;
}

void ColorHeadTool::storeRecord() {
    // The first flag asks for an emission, the second marks it so that the tool panels skip their
    // refresh.
    services().edits.set_ColorHead(m_record.color_head, m_record.toning, true, true);
}
