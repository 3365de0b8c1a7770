/*
 * Compares slider values within a tolerance taken from the left operand's hi and max, so swapping
 * the operands can change the answer.
 */
#include "core/states/mapped_value.h"

#include "core/states/slider_tolerance.h"

namespace morvanta::states {

bool MappedValue::operator==(const MappedValue& other) const {
    const double tolerance = detail::slider_tolerance(hi, max);
    return detail::within(value, other.value, tolerance) &&
           detail::within(max, other.max, tolerance) && detail::within(min, other.min, tolerance);
}

} // namespace morvanta::states
