/*
 * Limits a blending mode to the span from the first to the last listed value, which must ascend.
 */
#include "core/states/film_profile.h"

#include "core/states/names.h"

#include <algorithm>

namespace morvanta::states {

std::int32_t Expand::color_mode_option(std::int32_t mode) {
    return std::clamp(mode, names::kExpandColorModeValues.front(),
                      names::kExpandColorModeValues.back());
}

} // namespace morvanta::states
