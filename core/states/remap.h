// Linear mapping of a slider position from its range [a0, a1] onto [b0, b1], without clamping:
// positions outside the range extrapolate. Single precision, as the kernels compute it.
#pragma once

namespace morvanta::utils {

// With from_max the position is measured from the a1 end, so a0 maps to b1 and a1 to b0.
// A range whose ends are equal has no position in it: the result is b0.
constexpr float remap(float value, float a0, float a1, float b0, float b1, bool from_max) {
    const float span = a1 - a0;
    if (span == 0.0f) {
        return b0;
    }
    const float offset = from_max ? a1 - value : value - a0;
    return (b1 - b0) * offset / span + b0;
}

// The operand as five floats {value, a0, a1, b0, b1}, the layout of MappedValue.
constexpr float remap(const float (&values)[5], bool from_max) {
    return remap(values[0], values[1], values[2], values[3], values[4], from_max);
}

} // namespace morvanta::utils
