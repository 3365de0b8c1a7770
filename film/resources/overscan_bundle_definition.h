// One film gate of the gate catalogue: its id (which the overscan record stores), its name and
// where the picture window lies in the gate's reference frame.
#pragma once

#include "core/states/vector_types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvanta {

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
    // Added to the record's exposure for the perforation layer.
    float perforation_exposure = 0.0f;
    // TODO(gate image sets): the gate shapes and the two perforation families join here with
    // the images they point to.
};

} // namespace morvanta
