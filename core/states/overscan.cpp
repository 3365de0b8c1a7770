/*
 * Builds, copies, compares and range-checks the overscan record. Copy construction runs through
 * assignment, so one member list serves both, and loading ends in clamp_loaded, which pulls stored
 * values back into range.
 */
#include "core/states/overscan.h"

#include "core/states/film_resource_source.h"
#include "core/states/names.h"

#include <algorithm>
#include <cmath>

namespace morvanta::states {

Overscan::Overscan() {
    const FilmResourceSource* source = film_resource_source();
    if (source != nullptr && source->default_gate_id != nullptr) {
        // With no source, no function set or an empty result, id keeps the literal its initialiser
        // gave it.
        if (auto gate = source->default_gate_id()) {
            id = std::move(*gate);
        }
    }
}

Overscan::Overscan(const Overscan& other)
    : Overscan(Literal{}) {
    *this = other;
}

Overscan& Overscan::operator=(const Overscan& other) {
    if (this == &other) {
        return *this;
    }
    std::scoped_lock guard(lock, other.lock);
    // A new member must be added to this list, or copies silently keep their old or default value.
    include = other.include;
    enabled = other.enabled;
    id = other.id;
    gate_shape_id = other.gate_shape_id;
    scale = other.scale;
    gate_defocus = other.gate_defocus;
    lens_zoom = other.lens_zoom;
    offset_x = other.offset_x;
    offset_y = other.offset_y;
    exposure = other.exposure;
    static_gate = other.static_gate;
    perforation_mode = other.perforation_mode;
    film_orientation = other.film_orientation;
    flip = other.flip;
    return *this;
}

// Takes no lock. Exposures 0.5 and 0.5005 compare equal, 0.5 and 0.502 do not; a NaN makes a
// record unequal even to itself.
bool Overscan::operator==(const Overscan& other) const {
    const auto close = [](const MappedValue& a, const MappedValue& b) {
        return std::fabs(a.value - b.value) < 1e-5f;
    };
    return id == other.id && gate_shape_id == other.gate_shape_id && close(scale, other.scale) &&
           close(lens_zoom, other.lens_zoom) && close(offset_x, other.offset_x) &&
           close(offset_y, other.offset_y) && close(gate_defocus, other.gate_defocus) &&
           std::fabs(exposure - other.exposure) < 0.001f && static_gate == other.static_gate &&
           perforation_mode == other.perforation_mode &&
           film_orientation == other.film_orientation && flip == other.flip;
}

void Overscan::clamp_loaded() {
    // Clamps to the nearest end of the list: a stored -3 becomes 0, a position past the end
    // becomes the last one.
    perforation_mode = std::clamp<std::int32_t>(
        perforation_mode, 0, static_cast<std::int32_t>(names::kPerforationModeValues.size()) - 1);
    film_orientation = std::clamp<std::int32_t>(
        film_orientation, 0, static_cast<std::int32_t>(names::kFilmOrientationValues.size()) - 1);
    for (MappedValue* slider : {&scale, &gate_defocus, &lens_zoom, &offset_x, &offset_y}) {
        slider->clamp_to_range();
    }
}

} // namespace morvanta::states
