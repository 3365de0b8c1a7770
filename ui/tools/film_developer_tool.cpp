/*
 * Binds four sliders to the developer record of the source and leaves showing, storing and
 * resetting it to RecordTool.
 */
#include "ui/tools/film_developer_tool.h"

#include "core/states/names.h"

using morvanta::states::Developer;

// The record is nested under state.input, unlike those of the neighbouring tools, which sit
// directly in the state.
FilmDeveloperTool::FilmDeveloperTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Film Developer", services,
          [](const morvanta::State& state) -> const Developer& { return state.input.developer; },
          &EditManager::set_Developer) {}

void FilmDeveloperTool::addContents() {
    addSlider("Contrast Boost", &Developer::contrast, 0.0f);
    addSlider("Gamma Correction", &Developer::midtone_point, 0.0f);
    addSlider("Color Separation", &Developer::color_contrast, 100.0f);
    addSlider("Color Boost", &Developer::color_boost, 0.0f);
}

std::string FilmDeveloperTool::toolName() const {
    return std::string(morvanta::names::kFilmDeveloperTool);
}
