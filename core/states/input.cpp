/*
 * Bounds the defringe settings read from a document.
 */
#include "core/states/input.h"

#include <algorithm>

namespace morvanta::states {

void CAReduction::clamp_read_values() {
    basic_size = std::max(basic_size, kMinBasicSize);
    // std::clamp needs the lower bound first, so falling bounds such as 100 and 0 are reordered.
    details.value = std::clamp(details.value, std::min(details.min, details.max),
                               std::max(details.min, details.max));
}

} // namespace morvanta::states
