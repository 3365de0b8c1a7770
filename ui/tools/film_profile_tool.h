// "Film Profile": the film stock the image is developed through, chosen from the catalogue under
// a film type filter, and its push or pull. GUI thread.
#pragma once

#include "ui/tools/record_tool.h"

class NamedComboBox;

class FilmProfileTool : public RecordTool<morvanta::states::FilmProfile> {
    Q_OBJECT

public:
    FilmProfileTool(StylingCode styling, const ToolServices& services);

public slots:
    // Only lists that type's films: the edit changes when a film is chosen.
    void handleFilmTypeChange(int index);
    void handleFilmProfileChange(int index);

protected:
    void addContents() override;
    void initControls() override;
    std::string toolName() const override;
    void showRecord() override;
    void readControls() override;
    void resetRecord(const morvanta::State& defaults) override;

private:
    void refillFilmTypes();

    NamedComboBox* m_types = nullptr;
    NamedComboBox* m_profiles = nullptr;
};
