// One film gate of the gate catalogue: its id (which the overscan record stores), its name,
// where the picture window lies in the gate's reference frame, the gate shapes the user can
// pick and the two perforation families, each pointing to its pictures.
#pragma once

#include "core/states/film_damage.h"
#include "core/states/vector_types.h"
#include "film/resources/gate_image_set.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta {

// One family of gate or perforation pictures.
struct GateImageDefinition {
    // The shape's or strip's name and id; reference_size (`extent`) scales the defocus blur.
    states::PatchState state;
    // Not owned: the sets live until the program ends.
    const GateImageSet* images = nullptr;
    // Perforations: on which sides of the window the strips are drawn.
    bool left_side = true;
    bool right_side = true;
    // Carried with the preset; nothing reads it.
    float shape_value = 0.0f;

    std::size_t image_count() const { return images ? images->size() : 0; }
};

struct OverscanBundleDefinition {
    std::string id;
    // Shown in the gate type list.
    std::string name;
    std::vector<std::int32_t> types;
    // The format's nominal aspect; nothing computes with it.
    float aspect_ratio = 0.0f;
    // The reference frame size in pixels, then the window corners top-left, bottom-left,
    // bottom-right, top-right (x to the right, y downwards).
    std::array<math::float2, 5> gate_points;
    // In display order: Normal, Sharp, Rounded, OFF.
    std::vector<GateImageDefinition> shapes;
    // Perforation mode 0; its side flags decide the sides for every mode.
    GateImageDefinition perforation_negative;
    // Every other mode, "OFF" included.
    GateImageDefinition perforation_positive;
    // Added to the record's exposure for the perforation layer.
    float perforation_exposure = 0.0f;

    // The first shape whose id matches, ignoring case: presets and stored edits spell the same
    // id differently ("film_gate_neat_Sharp"), and an exact match would silently draw no gate.
    // Throws std::runtime_error "Morvanta error: Gate <id> not found: " (code 602) otherwise.
    const GateImageDefinition& find_shape(std::string_view shape_id) const;
};

} // namespace morvanta
