// Source boost: the developer's contrast around a movable midtone, its colour contrast and colour
// boost (normalised sigmoid S-curves, inverted for negative settings), then the exposure
// compensation in stops. The result is clamped to [0, 1]; alpha is kept.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Eight texels along x per work-item (the host dispatches an eighth of the width), so the curves
// run on vectors of eight.
#define BOOST_TEXELS 8

static inline float8 boost_log8(float8 x) {
    if (all(x >= FLT_MIN && x < INFINITY)) {
        return colour_log2_8(x) * 0.693147181f;
    }
    return (float8)(mvnt_log(x.s0123.xyz), mvnt_log(x.s3), mvnt_log(x.s4567.xyz), mvnt_log(x.s7));
}

// Maps -1, 0 and 1 to themselves, steeper than the identity at 0; sg > 0.
static inline float8 normalized_sigmoid8(float8 x, float sg) {
    return (1.0f / (2.0f / (1.0f + mvnt_exp(-sg)) - 1.0f)) *
           (2.0f / (1.0f + colour_exp8(-x * sg)) - 1.0f);
}

// The inverse of normalized_sigmoid8. Beyond its range (|x| near or past 1) the logarithm would
// have no value: the argument is held inside (0, 1), so such values saturate instead of
// becoming NaN.
static inline float8 normalized_inverse_sigmoid8(float8 x, float sg) {
    const float8 p =
        clamp((x * (2.0f / (1.0f + mvnt_exp(-sg)) - 1.0f)) / 2.0f + 0.5f, 1.0e-6f, 1.0f - 1.0e-6f);
    return -boost_log8(1.0f / p - 1.0f) / sg;
}

static inline float8 boost_luma8(float8 x, float base_line, float sg) {
    const float base = 0.5f + base_line;
    float8 y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_sigmoid8(y, sg);
    }
    return y + base;
}

static inline float8 un_boost_luma8(float8 x, float base_line, float sg) {
    const float base = 0.5f + base_line;
    float8 y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_inverse_sigmoid8(y, sg);
    }
    return y + base;
}

static inline float8 boost_color8(float8 x, float sg) {
    return fabs(sg) >= 0.0001f ? normalized_sigmoid8(2.0f * x, sg) / 2.0f : x;
}

// Unlike boost_color8, without doubling and halving.
static inline float8 un_boost_color8(float8 x, float sg) {
    return fabs(sg) >= 0.0001f ? normalized_inverse_sigmoid8(x, sg) : x;
}

__kernel void kernel_morvanta_source_boost(texture2d_r inTexture, texture2d_w outTexture,
                                           float exposure, float gain, float base_line_in,
                                           float gain_color, float color_boost,
                                           uint developer_enabled) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = get_global_id(0) * BOOST_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    // Past the right edge the last texel is repeated and not written.
    float alpha[BOOST_TEXELS];
    float3 rgb[BOOST_TEXELS];
    for (int i = 0; i < BOOST_TEXELS; ++i) {
        const float4 c = sampled_color(inTexture, size, (int2)(min(x0 + i, size.x - 1), y));
        alpha[i] = c.w;
        rgb[i] = c.xyz;
    }
    if (developer_enabled != 0) {
        const float sg = 5.0f * gain;
        const float base_line = -base_line_in;
        const Colour8 o = colour8_gather(rgb);
        Colour8 b;
        if (sg >= 0.0f) {
            b.x = boost_luma8(o.x, base_line, sg);
            b.y = boost_luma8(o.y, base_line, sg);
            b.z = boost_luma8(o.z, base_line, sg);
        } else {
            b.x = un_boost_luma8(o.x, base_line, -sg);
            b.y = un_boost_luma8(o.y, base_line, -sg);
            b.z = un_boost_luma8(o.z, base_line, -sg);
        }
        b.x = clamp(b.x, 0.0f, 1.0f);
        b.y = clamp(b.y, 0.0f, 1.0f);
        b.z = clamp(b.z, 0.0f, 1.0f);
        float3 curved[BOOST_TEXELS];
        colour8_scatter(b, curved);
        float3 yuv[BOOST_TEXELS];
        for (int i = 0; i < BOOST_TEXELS; ++i) {
            // The uncurved colour at the contrasted luminance.
            const float3 toned = blend(rgb[i], curved[i], MVNT_Luminosity, 1.0f);
            yuv[i] = VEXrgb2yuv_n(mix(toned, curved[i], gain_color));
        }
        Colour8 v = colour8_gather(yuv);
        const float cb = 5.0f * color_boost + 0.00001f;
        if (cb >= 0.0f) {
            v.y = boost_color8(v.y, cb);
            v.z = boost_color8(v.z, cb);
        } else {
            v.y = un_boost_color8(v.y, -cb);
            v.z = un_boost_color8(v.z, -cb);
        }
        colour8_scatter(v, yuv);
        for (int i = 0; i < BOOST_TEXELS; ++i) {
            rgb[i] = VEXyuv_n2rgb(yuv[i]);
        }
    }
    const float gain_exposure = exp2(exposure);
    for (int i = 0; i < BOOST_TEXELS && x0 + i < size.x; ++i) {
        write_image(outTexture, (float4)(clamp(rgb[i] * gain_exposure, 0.0f, 1.0f), alpha[i]),
                    (int2)(x0 + i, y));
    }
}
