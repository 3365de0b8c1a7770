/*
 * Binds sliders to fields of the vignette record, which RecordTool is told how to find in a state
 * and how to set through the edit manager.
 */
#include "ui/tools/vignette_tool.h"

using morvanta::states::MappedValue;
using morvanta::states::Vignette;

// The selector's explicit return type keeps it returning a reference into the state; a deduced one
// would return a copy.
VignetteTool::VignetteTool(StylingCode styling, const ToolServices& services)
    : RecordTool(
          styling, "Vignette", services,
          [](const morvanta::State& state) -> const Vignette& { return state.vignette_options; },
          &EditManager::set_Vignette) {}

void VignetteTool::addContents() {
    addSlider("Exposure", &Vignette::exposure, 0.0f);
    // The gradient's fields are nested one level down, out of reach of a single member pointer,
    // hence a lambda.
    addSlider(
        "Size", [](Vignette& v) -> MappedValue& { return v.gradient.size; }, 0.0f);
    addSlider(
        "Feather", [](Vignette& v) -> MappedValue& { return v.gradient.feather; }, 0.0f);
    addSlider("Aspect Ratio", &Vignette::ratio, 0.0f);
    // The centre in frame coordinates, which have no range of their own.
    addSlider(
        "Position X", [](Vignette& v) -> float& { return v.position.coord.x; }, -1.0f, 1.0f, 0.0f);
    addSlider(
        "Position Y", [](Vignette& v) -> float& { return v.position.coord.y; }, -1.0f, 1.0f, 0.0f);
}
