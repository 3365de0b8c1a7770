// Source boost: the developer's contrast around a movable midtone, its colour contrast and colour
// boost (normalised sigmoid S-curves, inverted for negative settings), then the exposure
// compensation in stops. The result is clamped to [0, 1]; alpha is kept.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Maps -1, 0 and 1 to themselves, steeper than the identity at 0; sg > 0.
static inline float normalized_sigmoid(float x, float sg) {
    return (1.0f / (2.0f / (1.0f + mvnt_exp(-sg)) - 1.0f)) *
           (2.0f / (1.0f + mvnt_exp(-x * sg)) - 1.0f);
}

// The inverse of normalized_sigmoid. Beyond its range (|x| near or past 1) the logarithm would
// have no value: the argument is held inside (0, 1), so such values saturate instead of
// becoming NaN.
static inline float normalized_inverse_sigmoid(float x, float sg) {
    const float p =
        clamp((x * (2.0f / (1.0f + mvnt_exp(-sg)) - 1.0f)) / 2.0f + 0.5f, 1.0e-6f, 1.0f - 1.0e-6f);
    return -mvnt_log(1.0f / p - 1.0f) / sg;
}

static inline float boost_luma(float x, float base_line, float sg) {
    const float base = 0.5f + base_line;
    float y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_sigmoid(y, sg);
    }
    return y + base;
}

static inline float un_boost_luma(float x, float base_line, float sg) {
    const float base = 0.5f + base_line;
    float y = x - base;
    if (fabs(sg) >= 0.0001f) {
        y = normalized_inverse_sigmoid(y, sg);
    }
    return y + base;
}

static inline float boost_color(float x, float sg) {
    return fabs(sg) >= 0.0001f ? normalized_sigmoid(2.0f * x, sg) / 2.0f : x;
}

// Unlike boost_color, without doubling and halving.
static inline float un_boost_color(float x, float sg) {
    return fabs(sg) >= 0.0001f ? normalized_inverse_sigmoid(x, sg) : x;
}

__kernel void kernel_morvanta_source_boost(texture2d_r inTexture, texture2d_w outTexture,
                                           float exposure, float gain, float base_line_in,
                                           float gain_color, float color_boost,
                                           uint developer_enabled) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    float3 rgb = c.xyz;
    if (developer_enabled != 0) {
        const float sg = 5.0f * gain;
        const float base_line = -base_line_in;
        const float3 o = rgb;
        if (sg >= 0.0f) {
            rgb = (float3)(boost_luma(rgb.x, base_line, sg), boost_luma(rgb.y, base_line, sg),
                           boost_luma(rgb.z, base_line, sg));
        } else {
            rgb =
                (float3)(un_boost_luma(rgb.x, base_line, -sg), un_boost_luma(rgb.y, base_line, -sg),
                         un_boost_luma(rgb.z, base_line, -sg));
        }
        rgb = clamp(rgb, 0.0f, 1.0f);
        // The uncurved colour at the contrasted luminance.
        const float3 toned = blend(o, rgb, MVNT_Luminosity, 1.0f);
        rgb = mix(toned, rgb, gain_color);
        float3 yuv = VEXrgb2yuv_n(rgb);
        const float cb = 5.0f * color_boost + 0.00001f;
        if (cb >= 0.0f) {
            yuv.y = boost_color(yuv.y, cb);
            yuv.z = boost_color(yuv.z, cb);
        } else {
            yuv.y = un_boost_color(yuv.y, -cb);
            yuv.z = un_boost_color(yuv.z, -cb);
        }
        rgb = VEXyuv_n2rgb(yuv);
    }
    rgb = clamp(rgb * exp2(exposure), 0.0f, 1.0f);
    write_image(outTexture, (float4)(rgb, c.w), texel.gid);
}
