// Blends an overlay texture over the source through a mask scaled by the opacity. Runs of
// MVNT_RUN texels per work-item.
#include "gpu/framework/shaders/lib/blend.cl"

__kernel void kernel_blend(texture2d_r source, texture2d_w destination, texture2d_r overlay,
                           uint has_mask, float opacity, int mode, int int_mode, texture2d_r mask) {
    MVNT_RUN_OR_RETURN(size, at, MVNT_RUN, destination);
    float4 base[MVNT_RUN];
    float4 ov[MVNT_RUN];
    float4 m[MVNT_RUN];
    interpolated_run(source, size, at.x, at.y, int_mode, base);
    interpolated_run(overlay, size, at.x, at.y, int_mode, ov);
    if (has_mask != 0u) {
        interpolated_run(mask, size, at.x, at.y, MVNT_Bicubic, m);
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        const float4 weight = has_mask != 0u ? m[i] * opacity : (float4)(opacity);
        // The overlay's own alpha lays it over the base before the mode sees it.
        ov[i] = blend(base[i], mix(base[i], ov[i], ov[i].w), (MVNT_BlendingMode)mode, weight);
    }
    write_run(destination, size, at.x, at.y, ov);
}
