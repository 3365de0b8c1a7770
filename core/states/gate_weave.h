// The gate weave settings: the frame's unsteady movement in the film gate, with one strength
// curve per movement. Stored, copied and read with the state, but its stage is never built.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"
#include "core/states/mapped_value.h"

#include <cstdint>

namespace morvanta::states {

// Strength of one movement over time. Its owner sets the slider; it has no registered class
// version and is written as version 0.
struct TimeCurve {
    MappedValue impact;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(impact));
    }
};

struct GateWeave {
    // Nothing sets it, so a preset that switches the weave on leaves the image alone.
    bool include = false;
    bool enabled = false;
    bool auto_zoom = true;
    std::int32_t period = 3;
    std::int32_t length = 24;
    float scale = 1.0f;
    float translate_x = 0.0f;
    float translate_y = 0.0f;
    float angle = 0.0f;
    TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
    MappedValue impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(auto_zoom), CEREAL_NVP(period), CEREAL_NVP(length),
           CEREAL_NVP(scale), CEREAL_NVP(translate_x), CEREAL_NVP(translate_y), CEREAL_NVP(angle),
           CEREAL_NVP(translate_curve_x), CEREAL_NVP(translate_curve_y), CEREAL_NVP(rotate),
           CEREAL_NVP(impact));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::GateWeave, morvanta::class_version::kGateWeave)
