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

// Runs of MVNT_RUN texels per work-item.
__kernel void kernel_film_expand(texture2d_r source, texture2d_w destination, float black_point,
                                 float white_point, float impact, MVNT_BlendingMode mode) {
    const int2 size = get_texture_dim(destination);
    const int2 at = run_origin();
    if (at.x >= size.x || at.y >= size.y) {
        return;
    }
    float4 c[MVNT_RUN];
    sampled_run(source, size, at.x, at.y, c);
    for (int i = 0; i < MVNT_RUN; ++i) {
        const float4 expanded = expand_range(c[i], black_point, white_point);
        c[i] = (float4)(blend(c[i], expanded, mode, impact).xyz, c[i].w);
    }
    write_run(destination, size, at.x, at.y, c);
}
