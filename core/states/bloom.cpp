/*
 * Derives the blur radii of the bloom, compares two records for preset matching and repairs values
 * after loading. Both radii scale the same mapped diffusion amount, so one slider moves them
 * together at a fixed ratio of 1 to 3. The clamping runs at the end of serialize, on loading only.
 */
#include "core/states/bloom.h"

#include "core/states/slider_tolerance.h"

#include <algorithm>

namespace morvanta::states {

namespace {
using detail::nearly_equal;
} // namespace

float Bloom::Emitter::diffusion_radius() const {
    return diffusion_amount.mapped() * 12.0f;
}

float Bloom::diffusion_blur_radius() const {
    return bloom.diffusion_amount.mapped() * 36.0f;
}

bool Bloom::operator==(const Bloom& other) const {
    const auto& e = edges_mask;
    const auto& oe = other.edges_mask;
    const auto& b = bloom;
    const auto& ob = other.bloom;
    // Plain floats are compared through nearly_equal, while the sliders use the equality of
    // MappedValue.
    return nearly_equal(basic_size, other.basic_size) &&
           lights_mask_level == other.lights_mask_level &&
           nearly_equal(e.edge_radius, oe.edge_radius) &&
           nearly_equal(e.edge_width, oe.edge_width) &&
           nearly_equal(e.edge_strength, oe.edge_strength) &&
           e.details_radius == oe.details_radius &&
           nearly_equal(b.thresholds.upper_value, ob.thresholds.upper_value) &&
           nearly_equal(b.thresholds.min, ob.thresholds.min) &&
           nearly_equal(b.thresholds.max, ob.thresholds.max) &&
           b.diffusion_amount == ob.diffusion_amount &&
           b.brightness_amplify == ob.brightness_amplify &&
           nearly_equal(b.inverse_mask.edge_radius, ob.inverse_mask.edge_radius) &&
           falloff == other.falloff && saturation == other.saturation && impact == other.impact;
}

void Bloom::clamp_loaded() {
    // A working height below one pixel would scale the image to nothing.
    basic_size = std::max(basic_size, 1.0f);
    // Each slider is held to the range stored with it, not to the default range of the record.
    for (MappedValue* slider :
         {&lights_mask_level, &edges_mask.details_radius, &bloom.diffusion_amount,
          &bloom.brightness_amplify, &falloff, &saturation, &impact}) {
        slider->clamp_to_range();
    }
    auto& t = bloom.thresholds;
    // std::clamp needs its lower bound first, so the ends are sorted in case a file holds them
    // reversed: with min 100 and max 0, an upper_value of 120 becomes 100.
    t.upper_value = std::clamp(t.upper_value, std::min(t.min, t.max), std::max(t.min, t.max));
}

} // namespace morvanta::states
