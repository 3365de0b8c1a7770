// "Color Head": the enlarger's three filter axes, which "Gang" moves together, the split toning
// of shadows, midtones and highlights, exposure preservation and impact. The working copy is the
// whole print record, but only its colour head and toning are sent; the print panel owns the
// rest. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class QCheckBox;

class ColorHeadTool : public RecordTool<morvanta::states::Print> {
    Q_OBJECT

public:
    ColorHeadTool(StylingCode styling, const ToolServices& services);

public slots:
    void handleYellowBlue(bool changed, bool saveForUndo);
    void handleMagentaGreen(bool changed, bool saveForUndo);
    void handleCyanRed(bool changed, bool saveForUndo);

protected:
    void addContents() override;
    void initControls() override;
    std::string toolName() const override { return "Color Head Tool"; }
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;
    void storeRecord() override;

private:
    // With "Gang" on, the other two axes take the moved one's value before it is sent.
    void moveAxis(SliderTextInput* moved, bool changed, bool saveForUndo);
    SliderTextInput* addAxis(const QString& label,
                             morvanta::states::MappedValue morvanta::states::ColorHead::*axis,
                             void (ColorHeadTool::*handler)(bool, bool));

    SliderTextInput* m_yellow = nullptr;
    SliderTextInput* m_magenta = nullptr;
    SliderTextInput* m_cyan = nullptr;
    QCheckBox* m_gang = nullptr;
};
