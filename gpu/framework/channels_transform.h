// The transfer curve a channel goes through when it is split into a plane, and back when it is
// merged: a log or power curve per channel. The defaults change nothing.
#pragma once

#include "core/states/vector_types.h"
#include "gpu/framework/shader_types.h"

#include <array>
#include <cstdint>

namespace morvanta {

struct ChannelsTransform {
    MVNT_TransformType trtype = MVNT_log_linear;
    math::float4 slope{0.0f, 0.0f, 0.0f, 0.0f};
    math::float4 offset{1.0f, 1.0f, 1.0f, 1.0f};
    // Per channel: non-zero applies the curve.
    std::array<std::uint32_t, 4> transform{0, 0, 0, 0};
    // The direction of the split; the merge is given the inverse.
    MVNT_TransformDirection direction = MVNT_None;
    bool transform_at_split = true;
    bool transform_at_merge = true;

    // The same transform with forward and inverse swapped (none stays none).
    ChannelsTransform inverted() const;
};

} // namespace morvanta
