// "Output": the total impact of the look, and the ICC profile Apply writes the image in, or the
// image's own ("Same as input", while the greyed list shows the profile that is written). Always
// on. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class ComboBox;
class QCheckBox;

class OutputTool : public RecordTool<morvanta::states::Output> {
    Q_OBJECT

public:
    OutputTool(StylingCode styling, const ToolServices& services);

    ComboBox* profileList() const { return m_profiles; }
    QCheckBox* sameAsInput() const { return m_sameAsInput; }

public slots:
    void handleSameAsInput();
    void colorProfileChanged(int index);

protected:
    void addContents() override;
    void initControls() override;
    void showRecord() override;
    std::string toolName() const override { return "Output Tool"; }

private:
    void fillList();
    void showWrittenProfile();

    ComboBox* m_profiles = nullptr;
    QCheckBox* m_sameAsInput = nullptr;
};
