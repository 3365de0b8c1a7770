// Blends an overlay texture over the source through a mask scaled by the opacity.
#include "gpu/framework/shaders/lib/blend.cl"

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

__kernel void kernel_blend(texture2d_r source, texture2d_w destination, texture2d_r overlay,
                           uint has_mask, float opacity, int mode, int int_mode, texture2d_r mask) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 base = blend_sample(source, texel.size, texel.gid, int_mode);
    float4 ov = blend_sample(overlay, texel.size, texel.gid, int_mode);
    const float4 m = has_mask != 0u ? bicubic_sampled_color(mask, texel.size, texel.gid) * opacity
                                    : (float4)(opacity);
    // The overlay's own alpha lays it over the base before the mode sees it.
    ov = mix(base, ov, ov.w);
    write_image(destination, blend(base, ov, (MVNT_BlendingMode)mode, m), texel.gid);
}
