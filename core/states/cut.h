// A slider value with its range. Equality is tolerant, with the tolerance taken from the left
// operand, so a == b and b == a can differ when the ranges differ.
#pragma once

#include "core/states/class_versions.h"
#include "core/states/json.h"

#include <cstdint>

namespace morvanta::states {

struct Cut {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;

    // (value - min) / (max - min) + min; a range with equal ends gives min.
    float normalized() const;
    // 0.68 n + 0.12 n^2 + 0.2 of the normalized value n.
    float grain_response() const;

    // Tolerance |0.5 / max| of this operand; a max of 0 gives an infinite tolerance.
    bool operator==(const Cut& other) const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(value), CEREAL_NVP(min), CEREAL_NVP(max));
    }
};

} // namespace morvanta::states

CEREAL_CLASS_VERSION(morvanta::states::Cut, morvanta::class_version::kCut)
