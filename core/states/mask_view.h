// How an effect's mask is displayed: the "mask_view" member that the bloom, halation and vignette
// records share. A small nested group: written as {"mode", "level"} without a class version.
#pragma once

#include "core/states/json.h"

namespace morvanta::states {

struct MaskView {
    // Show the mask instead of the result.
    bool mode = false;
    // Stored and carried along; no tool changes it.
    float level = 1.0f;

    template <class Archive>
    void serialize(Archive& ar) {
        ar(CEREAL_NVP(mode), CEREAL_NVP(level));
    }
};

} // namespace morvanta::states
