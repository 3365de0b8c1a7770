/*
 * Places a slider value within its range, derives the grain response from that and compares cuts
 * within a tolerance.
 */
#include "core/states/cut.h"

#include "core/states/slider_tolerance.h"

namespace morvanta::states {

float Cut::normalized() const {
    const float span = max - min;
    if (span == 0.0f) {
        return min;
    }
    // Adding min back shifts the result: 15 in 10 to 20 gives 10.5, not 0.5.
    return (value - min) / span + min;
}

float Cut::grain_response() const {
    const float n = normalized();
    // For 50 in 0 to 100, n is 0.5 and the result 0.34 + 0.03 + 0.2 = 0.57.
    return 0.68f * n + 0.12f * n * n + 0.2f;
}

bool Cut::operator==(const Cut& other) const {
    const double tolerance = detail::slider_tolerance(1.0, max);
    return detail::within(value, other.value, tolerance) &&
           detail::within(max, other.max, tolerance) && detail::within(min, other.min, tolerance);
}

} // namespace morvanta::states
