// The tolerance rule shared by the slider value comparisons: |scale / max * 0.5|, strict.
#pragma once

#include <cmath>
#include <limits>

namespace morvanta::states::detail {

// A max of 0 is not divided by: it gives the value the division would, an infinite tolerance,
// or none at all when the scale is 0 too.
inline double slider_tolerance(double scale, float max) {
    if (max == 0.0f) {
        return scale == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return std::fabs(scale / max * 0.5);
}

// Strict: a difference of exactly the tolerance, or any NaN, is not within it.
inline bool within(float a, float b, double tolerance) {
    return std::fabs(a - b) < tolerance;
}

// The tolerance of plain float members in record comparisons: 2^-23.
inline constexpr double kFloatTolerance = 1.1920929e-7;

inline bool nearly_equal(float a, float b) {
    return within(a, b, kFloatTolerance);
}

} // namespace morvanta::states::detail
