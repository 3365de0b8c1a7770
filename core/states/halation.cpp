#include "core/states/halation.h"

namespace morvanta::states {

bool Halation::operator==(const Halation& other) const {
    return basic_size == other.basic_size && exposure.threshold == other.exposure.threshold &&
           exposure.low == other.exposure.low && exposure.high == other.exposure.high &&
           local_diffusion == other.local_diffusion && hue == other.hue && power == other.power &&
           smoothness == other.smoothness && blue_compensation == other.blue_compensation &&
           global_diffusion == other.global_diffusion && opacity == other.opacity;
}

} // namespace morvanta::states
