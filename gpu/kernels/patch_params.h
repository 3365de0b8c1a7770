// The device record of one damage patch, shared byte for byte with
// gpu/framework/shaders/shared/PatchParams.cl and uploaded whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvanta {

struct patch_params_t {
    // Patch centre, normalised to the texture being drawn.
    float position[2];
    // 1 draws the patch at its own size.
    float scale[2];
    // Size of the drawing window relative to the patch.
    float viewport_scale;
    // Radians.
    float angle;
    // Column-major perspective matrix (make_warp_matrix).
    float warp[9];
    float opacity;
    // 0 keeps the patch colours, 1 applies the full tint.
    float chromaticity;
    std::uint32_t flip_vertical;
    std::uint32_t flip_horizontal;
    // 1 subtracts the patch (darkens), 0 adds it.
    std::uint32_t inverse;
    std::uint32_t overlay;
    std::uint32_t mask_mode;
};

static_assert(sizeof(patch_params_t) == 88);
static_assert(offsetof(patch_params_t, position) == 0);
static_assert(offsetof(patch_params_t, scale) == 8);
static_assert(offsetof(patch_params_t, viewport_scale) == 16);
static_assert(offsetof(patch_params_t, angle) == 20);
static_assert(offsetof(patch_params_t, warp) == 24);
static_assert(offsetof(patch_params_t, opacity) == 60);
static_assert(offsetof(patch_params_t, chromaticity) == 64);
static_assert(offsetof(patch_params_t, flip_vertical) == 68);
static_assert(offsetof(patch_params_t, flip_horizontal) == 72);
static_assert(offsetof(patch_params_t, inverse) == 76);
static_assert(offsetof(patch_params_t, overlay) == 80);
static_assert(offsetof(patch_params_t, mask_mode) == 84);

} // namespace morvanta
