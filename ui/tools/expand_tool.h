// "Expand": the black and white points that stretch the tonal range, and the colour mode the
// stretched picture is blended in. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class NamedComboBox;

class ExpandTool : public RecordTool<morvanta::states::Expand> {
    Q_OBJECT

public:
    ExpandTool(StylingCode styling, const ToolServices& services);

    NamedComboBox* colorMode() const { return m_colorMode; }

public slots:
    void handleColorModeChange(int index);

protected:
    void addContents() override;
    void initControls() override;
    void showRecord() override;
    void resetRecord(const morvanta::State& defaults) override;
    std::string toolName() const override { return "Expand Tool"; }

private:
    NamedComboBox* m_colorMode = nullptr;
};
