// "Source": the colour profile the opened image is read in, its exposure and white-balance
// compensation and its defringing. Always on; its lock keeps the source through film presets.
// GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class NamedComboBox;
class QCheckBox;

class SourceTool : public RecordTool<morvanta::states::Input> {
    Q_OBJECT

public:
    SourceTool(StylingCode styling, const ToolServices& services);

public slots:
    void handleIccProfileChanged(int index);

protected:
    void addContents() override;
    std::string toolName() const override { return "Source Tool"; }
    void showRecord() override;
    void readControls() override;
    void storeRecord() override;

private:
    // The names the profile manager knows; editable only for raster images.
    void refillProfiles();

    NamedComboBox* m_profiles = nullptr;
    QCheckBox* m_defringe = nullptr;
};
