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

// expand_range on one channel of sixteen texels.
static inline float16 expand_range16(float16 v, float black_point, float white_point) {
    const float range = white_point - black_point;
    if (fabs(range) < 1.0e-6f) {
        return select((float16)(0.0f), (float16)(1.0f), v >= black_point);
    }
    return clamp((v - black_point) / range, 0.0f, 1.0f);
}

// The expand of one texel in a mode the runs leave to the blend: a call, so that the flattened
// kernel does not carry sixteen copies of the blend.
static __attribute__((noinline)) float4 film_expand_blended(float4 colour, float black_point,
                                                            float white_point, float impact,
                                                            MVNT_BlendingMode mode) {
    return blend(colour, expand_range(colour, black_point, white_point), mode, impact);
}

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), one
// channel of the sixteen to a vector: the Normal blend written out per channel, the other modes
// texel by texel. Flattened: the run helpers return structures, which the device would otherwise
// keep in memory for every work-item of a group.
__kernel __attribute__((flatten)) void kernel_film_expand(texture2d_r source,
                                                          texture2d_w destination,
                                                          float black_point, float white_point,
                                                          float impact, MVNT_BlendingMode mode) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, destination);
    Texels16 c = texels16_resampled(source, size, x0, y);
    if (mode == MVNT_Normal) {
        // blend's Normal mode: the expanded colour over the input at alpha `impact`.
        const float16 a = impact + c.w * (1.0f - impact);
        const float16 divisor = select(a, a + 1.0f, a <= 0.0f);
        const float16 kept = c.w * (1.0f - impact);
        const float k = clamp(impact, 0.0f, 1.0f);
#define FILM_EXPAND_CHANNEL(v)                                                                     \
    {                                                                                              \
        const float16 e = expand_range16(v, black_point, white_point);                             \
        const float16 r = clamp((e * impact + v * kept) / divisor, 0.0f, 1.0f);                    \
        v += (r - v) * k;                                                                          \
    }
        FILM_EXPAND_CHANNEL(c.x)
        FILM_EXPAND_CHANNEL(c.y)
        FILM_EXPAND_CHANNEL(c.z)
#undef FILM_EXPAND_CHANNEL
    } else {
#define FILM_EXPAND_LANE(s, k)                                                                     \
    {                                                                                              \
        const float4 in = (float4)(c.x.s, c.y.s, c.z.s, c.w.s);                                    \
        const float4 r = film_expand_blended(in, black_point, white_point, impact, mode);          \
        c.x.s = r.x;                                                                               \
        c.y.s = r.y;                                                                               \
        c.z.s = r.z;                                                                               \
    }
        MVNT_LANES16(FILM_EXPAND_LANE)
#undef FILM_EXPAND_LANE
    }
    const Texels16Run run = {0, rgba32f_run16(destination, size, x0, y)};
    texels16_write(destination, c, size, x0, y, run);
}
