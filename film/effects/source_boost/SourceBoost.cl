// Source boost: the developer's contrast around a movable midtone, its colour contrast and colour
// boost (normalised sigmoid S-curves, inverted for negative settings), then the exposure
// compensation in stops. The result is clamped to [0, 1]; alpha is kept.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// A run of MVNT_RUN (eight) texels per work-item, so the curves run on vectors of eight.

static inline float8 boost_log8(float8 x) {
    if (all(x >= FLT_MIN && x < INFINITY)) {
        return colour_log2_8(x) * 0.693147181f;
    }
    return (float8)(mvnt_log(x.s0123.xyz), mvnt_log(x.s3), mvnt_log(x.s4567.xyz), mvnt_log(x.s7));
}

// Maps -1, 0 and 1 to themselves, steeper than the identity at 0; sg > 0. span is
// 2 / (1 + e^(-sg)) - 1, made once per dispatch by the host.
static inline __attribute__((always_inline)) float8 normalized_sigmoid8(float8 x, float sg,
                                                                        float span) {
    return (1.0f / span) * (2.0f / (1.0f + colour_exp8(-x * sg)) - 1.0f);
}

// The inverse of normalized_sigmoid8. Beyond its range (|x| near or past 1) the logarithm would
// have no value: the argument is held inside (0, 1), so such values saturate instead of
// becoming NaN.
static inline __attribute__((always_inline)) float8 normalized_inverse_sigmoid8(float8 x, float sg,
                                                                                float span) {
    const float8 p = clamp((x * span) / 2.0f + 0.5f, 1.0e-6f, 1.0f - 1.0e-6f);
    return -boost_log8(1.0f / p - 1.0f) / sg;
}

static inline float8 boost_luma8(float8 x, float base_line, float sg, float span) {
    const float base = 0.5f + base_line;
    float8 y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_sigmoid8(y, sg, span);
    }
    return y + base;
}

static inline float8 un_boost_luma8(float8 x, float base_line, float sg, float span) {
    const float base = 0.5f + base_line;
    float8 y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_inverse_sigmoid8(y, sg, span);
    }
    return y + base;
}

static inline float8 boost_color8(float8 x, float sg, float span) {
    return fabs(sg) >= 0.0001f ? normalized_sigmoid8(2.0f * x, sg, span) / 2.0f : x;
}

// Unlike boost_color8, without doubling and halving.
static inline float8 un_boost_color8(float8 x, float sg, float span) {
    return fabs(sg) >= 0.0001f ? normalized_inverse_sigmoid8(x, sg, span) : x;
}

// The luminosity mode of blend at full opacity on eight colours: c moved to the luminance of l,
// pulled back into [0, 1] along the line to that luminance.
static inline float8 boost_lum8(Colour8 c) {
    return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
}

static inline Colour8 boost_luminosity8(Colour8 c, Colour8 l) {
    const float8 d = boost_lum8(l) - boost_lum8(c);
    c.x += d;
    c.y += d;
    c.z += d;
    const float8 lum = boost_lum8(c);
    const float8 n = fmin(fmin(c.x, c.y), c.z);
    const float8 x = fmax(fmax(c.x, c.y), c.z);
    // A grey has lum == n == x: nothing to pull, and the quotients would be 0 / 0.
    const int8 low = n < 0.0f && lum - n > 0.0f;
    const float8 down = select((float8)(1.0f), lum / (lum - n), low);
    c.x = select(c.x, lum + (c.x - lum) * down, low);
    c.y = select(c.y, lum + (c.y - lum) * down, low);
    c.z = select(c.z, lum + (c.z - lum) * down, low);
    const int8 high = x > 1.0f && x - lum > 0.0f;
    const float8 up = select((float8)(1.0f), (1.0f - lum) / (x - lum), high);
    c.x = select(c.x, lum + (c.x - lum) * up, high);
    c.y = select(c.y, lum + (c.y - lum) * up, high);
    c.z = select(c.z, lum + (c.z - lum) * up, high);
    return c;
}

// Arguments 8 and 9 are the spans of the tone and colour curves (normalized_sigmoid8), of
// 5 |gain| and |5 color_boost + 0.00001|.
__kernel void kernel_morvanta_source_boost(texture2d_r inTexture, texture2d_w outTexture,
                                           float exposure, float gain, float base_line_in,
                                           float gain_color, float color_boost,
                                           uint developer_enabled, float luma_span,
                                           float color_span) {
    MVNT_RUN_OR_RETURN(size, at, MVNT_RUN, outTexture);
    float4 c[MVNT_RUN];
    sampled_run(inTexture, size, at.x, at.y, c);
    Colour8 rgb;
    rgb.x = (float8)(c[0].x, c[1].x, c[2].x, c[3].x, c[4].x, c[5].x, c[6].x, c[7].x);
    rgb.y = (float8)(c[0].y, c[1].y, c[2].y, c[3].y, c[4].y, c[5].y, c[6].y, c[7].y);
    rgb.z = (float8)(c[0].z, c[1].z, c[2].z, c[3].z, c[4].z, c[5].z, c[6].z, c[7].z);
    if (developer_enabled != 0) {
        const float sg = 5.0f * gain;
        const float base_line = -base_line_in;
        const Colour8 o = rgb;
        Colour8 b;
        if (sg >= 0.0f) {
            b.x = boost_luma8(o.x, base_line, sg, luma_span);
            b.y = boost_luma8(o.y, base_line, sg, luma_span);
            b.z = boost_luma8(o.z, base_line, sg, luma_span);
        } else {
            b.x = un_boost_luma8(o.x, base_line, -sg, luma_span);
            b.y = un_boost_luma8(o.y, base_line, -sg, luma_span);
            b.z = un_boost_luma8(o.z, base_line, -sg, luma_span);
        }
        b.x = clamp(b.x, 0.0f, 1.0f);
        b.y = clamp(b.y, 0.0f, 1.0f);
        b.z = clamp(b.z, 0.0f, 1.0f);
        // The uncurved colour at the contrasted luminance.
        const Colour8 toned = boost_luminosity8(o, b);
        const float8 r = mix(toned.x, b.x, gain_color);
        const float8 g = mix(toned.y, b.y, gain_color);
        const float8 bl = mix(toned.z, b.z, gain_color);
        // VEXrgb2yuv_n and back, on eight lanes.
        const float8 luma = 0.299f * r + 0.587f * g + 0.114f * bl;
        float8 u = -0.14713f * r - 0.28886f * g + 0.436f * bl;
        float8 v = 0.615f * r - 0.51499f * g - 0.10001f * bl;
        const float cb = 5.0f * color_boost + 0.00001f;
        if (cb >= 0.0f) {
            u = boost_color8(u, cb, color_span);
            v = boost_color8(v, cb, color_span);
        } else {
            u = un_boost_color8(u, -cb, color_span);
            v = un_boost_color8(v, -cb, color_span);
        }
        rgb.x = luma + 1.13983f * v;
        rgb.y = luma - 0.39465f * u - 0.58060f * v;
        rgb.z = luma + 2.03211f * u;
    }
    const float gain_exposure = exp2(exposure);
    rgb.x = clamp(rgb.x * gain_exposure, 0.0f, 1.0f);
    rgb.y = clamp(rgb.y * gain_exposure, 0.0f, 1.0f);
    rgb.z = clamp(rgb.z * gain_exposure, 0.0f, 1.0f);
    float3 result[MVNT_RUN];
    colour8_scatter(rgb, result);
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i] = (float4)(result[i], c[i].w);
    }
    write_run(outTexture, size, at.x, at.y, c);
}
