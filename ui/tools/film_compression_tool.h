// "Film Compression": the strength, white point, tonal range and colour density of the film's
// tonal compression. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class FilmCompressionTool : public RecordTool<morvanta::states::FilmCompression> {
    Q_OBJECT

public:
    FilmCompressionTool(StylingCode styling, const ToolServices& services);

protected:
    void addContents() override;
    std::string toolName() const override;
};
