// Film expand: the tonal range stretched between a black and a white point, blended over the
// input in full or in luminance only. Alpha is kept.

// A range of no width is a step at its level.
static inline float4 expand_range(float4 colour, float black_point, float white_point) {
    const float range = white_point - black_point;
    if (fabs(range) < 1.0e-6f) {
        return select((float4)(0.0f), (float4)(1.0f),
                      isgreaterequal(colour, (float4)(black_point)));
    }
    return clamp((colour - black_point) / range, 0.0f, 1.0f);
}

__kernel void kernel_film_expand(texture2d_r source, texture2d_w destination, float black_point,
                                 float white_point, float impact, MVNT_BlendingMode mode) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 colour = sampled_color(source, texel.size, texel.gid);
    const float4 expanded = expand_range(colour, black_point, white_point);
    write_image(destination, (float4)(blend(colour, expanded, mode, impact).xyz, colour.w),
                texel.gid);
}
