#include "ui/tools/expand_tool.h"

#include "core/states/names.h"
#include "ui/combo_box.h"
#include "ui/named_combo_box.h"
#include "ui/tools/option_list.h"

using morvanta::states::Expand;

ExpandTool::ExpandTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Expand", services,
          [](const morvanta::State& state) -> const Expand& { return state.expand; },
          &EditManager::set_Expand) {}

void ExpandTool::addContents() {
    addSlider("Black Point", &Expand::blacks, 0.0f);
    addSlider("White Point", &Expand::whites, 100.0f);
    bodyLayout()->addSpacing(12);
    m_colorMode = new NamedComboBox("Color Mode", body());
    bodyLayout()->addWidget(m_colorMode);
    connect(m_colorMode->comboBox(), &ComboBox::activated, this,
            &ExpandTool::handleColorModeChange);
}

void ExpandTool::initControls() {
    RecordTool::initControls();
    fillOptionList(m_colorMode->comboBox(), morvanta::names::kExpandColorModeNames,
                   morvanta::names::kExpandColorModeValues);
}

// A mode the list does not offer (a preset may hold any blending mode) leaves the list as it was.
void ExpandTool::showRecord() {
    RecordTool::showRecord();
    ComboBox* combo = m_colorMode->comboBox();
    const int index = combo->findData(m_record.value.mode);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    }
}

void ExpandTool::handleColorModeChange(int) {
    m_record.value.mode = m_colorMode->comboBox()->currentData().toInt();
    m_record.value.impact = 1.0f;
    storeRecord();
}

// The whole default record, switched off as the default look has it.
void ExpandTool::resetRecord(const morvanta::State& defaults) {
    m_record = defaultRecord(defaults);
}
