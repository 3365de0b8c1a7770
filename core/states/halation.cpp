/*
 * Compares halation records to recognise a preset and bounds the values read from a document. Both
 * functions list the sliders by hand, so a new slider must be added to each.
 */
#include "core/states/halation.h"

#include <algorithm>

namespace morvanta::states {

bool Halation::operator==(const Halation& other) const {
    // The height must match exactly: 1080 and 1080.5 differ.
    return basic_size == other.basic_size && exposure.threshold == other.exposure.threshold &&
           exposure.low == other.exposure.low && exposure.high == other.exposure.high &&
           local_diffusion == other.local_diffusion && hue == other.hue && power == other.power &&
           smoothness == other.smoothness && blue_compensation == other.blue_compensation &&
           global_diffusion == other.global_diffusion && opacity == other.opacity;
}

void Halation::clamp_loaded() {
    // A working height below one pixel would scale the image to nothing.
    basic_size = std::max(basic_size, 1.0f);
    // Pointers let the loop clamp the members themselves; a list of values would clamp copies.
    for (MappedValue* slider :
         {&exposure.threshold, &exposure.low, &exposure.high, &local_diffusion, &hue, &power,
          &smoothness, &blue_compensation, &global_diffusion, &opacity}) {
        slider->clamp_to_range();
    }
}

} // namespace morvanta::states
