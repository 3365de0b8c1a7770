// The film gate's compositing record as the device reads it
// (gpu/framework/shaders/shared/OverscanParams.cl): float2 members align to 8 bytes, so the
// record is 72 bytes and is uploaded whole.
#pragma once

#include <cstddef>

namespace morvanta {

struct alignas(8) gate_t {
    float l_offset[2] = {0.0f, 0.0f};
    float r_offset[2] = {0.0f, 0.0f};
    float t_offset[2] = {0.0f, 0.0f};
    float b_offset[2] = {0.0f, 0.0f};
};

struct alignas(8) perforation_t {
    float l_offset[2] = {0.0f, 0.0f};
    // x: where the right strip starts, as a fraction of the frame width.
    float r_offset[2] = {0.0f, 0.0f};
    float left_opacity = 1.0f;
    float right_opacity = 1.0f;
    // In stops.
    float exposure = 0.0f;
    float pad = 0.0f;
};

struct alignas(8) overscan_params_t {
    gate_t gate;
    perforation_t perforation;
    float opacity = 1.0f;
};

static_assert(sizeof(gate_t) == 32);
static_assert(sizeof(perforation_t) == 32);
static_assert(offsetof(perforation_t, r_offset) == 8 &&
              offsetof(perforation_t, left_opacity) == 16 &&
              offsetof(perforation_t, right_opacity) == 20 &&
              offsetof(perforation_t, exposure) == 24);
static_assert(offsetof(overscan_params_t, perforation) == 32 &&
              offsetof(overscan_params_t, opacity) == 64);
static_assert(sizeof(overscan_params_t) == 72);

} // namespace morvanta
