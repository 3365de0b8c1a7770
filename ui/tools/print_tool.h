// "Print": the print medium the film is printed on, its target white, the printing exposure,
// contrast, density and saturation, and the analogue range limiter. The colour head and toning
// of the same record are the colour head panel's. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class NamedComboBox;
class QCheckBox;

class PrintTool : public RecordTool<morvanta::states::Print> {
    Q_OBJECT

public:
    PrintTool(StylingCode styling, const ToolServices& services);

public slots:
    void handleProfileChange(int index);

protected:
    void addContents() override;
    std::string toolName() const override { return "Print Tool"; }
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;

private:
    void initProfilesList();
    // "Target White" only for media that take one.
    void enableControls();

    NamedComboBox* m_media = nullptr;
    SliderTextInput* m_targetWhite = nullptr;
    QCheckBox* m_limiter = nullptr;
};
