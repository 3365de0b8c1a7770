// "Vignette": the exposure, size, feather, aspect ratio and centre of the elliptical vignette.
// GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class VignetteTool : public RecordTool<morvanta::states::Vignette> {
    Q_OBJECT

public:
    VignetteTool(StylingCode styling, const ToolServices& services);

protected:
    void addContents() override;
    std::string toolName() const override { return "Vignette Tool"; }
};
