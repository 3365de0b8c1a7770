// "Film Developer": contrast, midtone correction, colour separation and colour boost of the
// source's developer part. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class FilmDeveloperTool : public RecordTool<morvanta::states::Developer> {
    Q_OBJECT

public:
    FilmDeveloperTool(StylingCode styling, const ToolServices& services);

protected:
    void addContents() override;
    std::string toolName() const override;
};
