// Blends an overlay texture over the source through a mask scaled by the opacity.
#include "gpu/framework/shaders/lib/blend.cl"

// Eight texels along x per work-item (the host dispatches an eighth of the width): the CPU device
// runs work-items one after another, so the per-item cost is spread over eight texels.
#define BLEND_TEXELS 8

static inline float4 blend_sample(texture2d_r image, int2 size, int2 gid, int int_mode) {
    switch (int_mode) {
    case MVNT_Bicubic:
        return bicubic_sampled_color(image, size, gid);
    case MVNT_Smooth_Bicubic:
        return smooth_bicubic_sampled_color(image, size, gid);
    case MVNT_BoxAverage:
        return box_average_sampled_color(image, size, gid);
    default:
        return sampled_color(image, size, gid);
    }
}

static inline float4 blend_texel(float4 base, float4 ov, float4 m, int mode) {
    // The overlay's own alpha lays it over the base before the mode sees it.
    ov = mix(base, ov, ov.w);
    return blend(base, ov, (MVNT_BlendingMode)mode, m);
}

__kernel void kernel_blend(texture2d_r source, texture2d_w destination, texture2d_r overlay,
                           uint has_mask, float opacity, int mode, int int_mode, texture2d_r mask) {
    const int2 size = get_texture_dim(destination);
    const int x0 = get_global_id(0) * BLEND_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    // Textures of the destination's size read their own texels whatever the sampler.
    __global const float4* base = texture_rgba32f_texels(source, size);
    __global const float4* over = texture_rgba32f_texels(overlay, size);
    __global const float4* masked = has_mask != 0u ? texture_rgba32f_texels(mask, size) : 0;
    __global float4* out = texture_rgba32f_texels(destination, size);
    if (base && over && out && (has_mask == 0u || masked) && x0 + BLEND_TEXELS <= size.x) {
        const int row = y * size.x + x0;
        for (int i = 0; i < BLEND_TEXELS; ++i) {
            const float4 m = masked ? masked[row + i] * opacity : (float4)(opacity);
            out[row + i] = blend_texel(base[row + i], over[row + i], m, mode);
        }
        return;
    }
    for (int i = 0; i < BLEND_TEXELS && x0 + i < size.x; ++i) {
        const int2 gid = (int2)(x0 + i, y);
        const float4 m =
            has_mask != 0u ? bicubic_sampled_color(mask, size, gid) * opacity : (float4)(opacity);
        write_image(destination,
                    blend_texel(blend_sample(source, size, gid, int_mode),
                                blend_sample(overlay, size, gid, int_mode), m, mode),
                    gid);
    }
}
