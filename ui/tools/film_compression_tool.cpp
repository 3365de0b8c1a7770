/*
 * Binds four sliders to the film_compression record of the state and leaves showing, storing and
 * resetting it to RecordTool.
 */
#include "ui/tools/film_compression_tool.h"

#include "core/states/names.h"

using morvanta::states::FilmCompression;

// The reader and the setter must name the same record: one gives the values to edit, the other is
// the EditManager function for changing them.
FilmCompressionTool::FilmCompressionTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Film Compression", services,
          [](const morvanta::State& state) -> const FilmCompression& {
              return state.film_compression;
          },
          &EditManager::set_FilmCompression) {}

void FilmCompressionTool::addContents() {
    addSlider("Impact", &FilmCompression::impact, 0.0f);
    addSlider("White Point", &FilmCompression::white_point, 100.0f);
    addSlider("Tonal Range", &FilmCompression::range, 50.0f);
    addSlider("Color Density", &FilmCompression::color_density, 50.0f);
}

std::string FilmCompressionTool::toolName() const {
    return std::string(morvanta::names::kFilmCompressionTool);
}
