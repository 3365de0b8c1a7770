// Print saturation: each pixel blended with its own grey by the opacity, which acts
// quadratically through the blend. Alpha is 1.

// level mixes the grey base towards the colour (0: the grey itself).
static inline float4 adjust_print_saturation(float4 colour, float level, float opacity) {
    const float y = dot(colour.xyz, kVEX_Y_YCbCr_factor);
    const float4 base = (float4)(mix((float3)(y), colour.xyz, level), 1.0f);
    return blend(base, colour, MVNT_Normal, opacity);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), one
// channel of the sixteen to a vector: adjust_print_saturation's Normal blend over a base of alpha
// 1 written out per channel. Flattened: the run helpers return structures, which the device
// would otherwise keep in memory for every work-item of a group.
__kernel __attribute__((flatten)) void
kernel_film_saturation(texture2d_r source, texture2d_w destination, float level, float saturation) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, destination);
    Texels16 c = texels16_resampled(source, size, x0, y);
    const float16 grey =
        c.x * kVEX_Y_YCbCr_factor.x + c.y * kVEX_Y_YCbCr_factor.y + c.z * kVEX_Y_YCbCr_factor.z;
    const float a = saturation + (1.0f - saturation);
    const float divisor = a <= 0.0f ? a + 1.0f : a;
    const float k = clamp(saturation, 0.0f, 1.0f);
#define FILM_SATURATION_CHANNEL(v)                                                                 \
    {                                                                                              \
        const float16 base = mix(grey, v, level);                                                  \
        const float16 r =                                                                          \
            clamp((v * saturation + base * (1.0f - saturation)) / divisor, 0.0f, 1.0f);            \
        v = base + (r - base) * k;                                                                 \
    }
    FILM_SATURATION_CHANNEL(c.x)
    FILM_SATURATION_CHANNEL(c.y)
    FILM_SATURATION_CHANNEL(c.z)
#undef FILM_SATURATION_CHANNEL
    c.w = (float16)(1.0f);
    const Texels16Run run = {0, rgba32f_run16(destination, size, x0, y)};
    texels16_write(destination, c, size, x0, y, run);
}
