// A slider value with its range and the range [lo, hi] it maps to; the kernels take the mapped
// value. Only value, min and max are stored in JSON: lo and hi belong to the record's defaults.
#pragma once

#include "core/states/json.h"
#include "core/states/remap.h"

#include <algorithm>
#include <cstddef>

namespace morvanta::states {

struct MappedValue {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float lo = 0.0f;
    float hi = 0.0f;

    // lo at min and hi at max; with `inverse`, hi at min and lo at max.
    float mapped(bool inverse = false) const {
        return utils::remap(value, min, max, lo, hi, inverse);
    }

    // Brings a value read from a document back into [min, max] (either order of the ends), so
    // that the mapped value stays within [lo, hi] where a kernel counts, sizes or loops by it.
    void clamp_to_range() { value = std::clamp(value, std::min(min, max), std::max(min, max)); }

    // Tolerance |hi / max * 0.5| of this operand; lo and hi are not compared.
    bool operator==(const MappedValue& other) const;

    template <class Archive>
    void serialize(Archive& ar) {
        ar(CEREAL_NVP(value), CEREAL_NVP(min), CEREAL_NVP(max));
    }
};

// The five floats in the order of the remap operand.
static_assert(offsetof(MappedValue, min) == 1 * sizeof(float) &&
              offsetof(MappedValue, max) == 2 * sizeof(float) &&
              offsetof(MappedValue, lo) == 3 * sizeof(float) &&
              offsetof(MappedValue, hi) == 4 * sizeof(float) &&
              sizeof(MappedValue) == 5 * sizeof(float));

} // namespace morvanta::states
