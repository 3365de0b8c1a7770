// The mask display of an effect's record: show the effect's mask instead of the blended result.
// A nested object of its record, without a class version.
#pragma once

#include "core/states/json.h"
#include "core/states/slider_tolerance.h"

namespace morvanta::states {

struct MaskView {
    bool mode = false;
    // Stored and copied; no pass reads it.
    float level = 1.0f;

    bool operator==(const MaskView& other) const {
        return mode == other.mode && detail::nearly_equal(level, other.level);
    }

    template <class Archive>
    void serialize(Archive& ar) {
        ar(CEREAL_NVP(mode), CEREAL_NVP(level));
    }
};

} // namespace morvanta::states
