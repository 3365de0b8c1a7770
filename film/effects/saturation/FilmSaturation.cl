// Print saturation: each pixel blended with its own grey by the opacity, which acts
// quadratically through the blend. Alpha is 1.

// level mixes the grey base towards the colour (0: the grey itself).
static inline float4 adjust_print_saturation(float4 colour, float level, float opacity) {
    const float y = dot(colour.xyz, kVEX_Y_YCbCr_factor);
    const float4 base = (float4)(mix((float3)(y), colour.xyz, level), 1.0f);
    return blend(base, colour, MVNT_Normal, opacity);
}

// Runs of MVNT_RUN texels per work-item.
__kernel void kernel_film_saturation(texture2d_r source, texture2d_w destination, float level,
                                     float saturation) {
    const int2 size = get_texture_dim(destination);
    const int2 at = run_origin();
    if (at.x >= size.x || at.y >= size.y) {
        return;
    }
    float4 c[MVNT_RUN];
    sampled_run(source, size, at.x, at.y, c);
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i] = (float4)(adjust_print_saturation(c[i], level, saturation).xyz, 1.0f);
    }
    write_run(destination, size, at.x, at.y, c);
}
