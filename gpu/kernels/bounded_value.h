// Values from a document held to a span before they size, loop or divide: the loader keeps a
// slider within its stored range, but that range comes from the document as well.
#pragma once

#include "core/states/mapped_value.h"

#include <algorithm>
#include <cmath>

namespace morvanta {

// NaN takes the fallback.
inline float bounded(float value, float low, float high, float fallback) {
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

// The mapped value within [lo, hi], which no document sets; NaN gives lo.
inline float bounded_mapped(const states::MappedValue& slider) {
    return bounded(slider.mapped(), std::min(slider.lo, slider.hi), std::max(slider.lo, slider.hi),
                   slider.lo);
}

} // namespace morvanta
