// Film compression: highlights darkened by a power curve and re-expanded to the white point,
// faded in where the image is bright, keeping their colour or only their luminance. Alpha is 1.
#include "gpu/framework/shaders/shared/ColorUtils.cl"

// Eight texels along x per work-item (the host dispatches an eighth of the width), so the fade's
// exponential and the curve's powers are one vector call each for all eight.
#define COMPRESSION_TEXELS 8

// x^p per lane for x >= 0, in one vector power; a negative value counts as 0 (its power has no
// real value), and 0^0 is 1.
static inline float8 compression_pow(float8 x, float p) {
    const int8 positive = !(x <= 0.0f);
    const float8 power = colour_pow8(select((float8)(1.0f), x, positive), p);
    return select((float8)(p == 0.0f ? 1.0f : 0.0f), power, positive);
}

__kernel void kernel_morvanta_film_compression(texture2d_r inTexture, texture2d_w outTexture,
                                               float highlights_tone, float highlights_threshold,
                                               float white_point, float preserve_saturation) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = get_global_id(0) * COMPRESSION_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    // Past the right edge the last texel is repeated and not written.
    float4 c[COMPRESSION_TEXELS];
    float l[COMPRESSION_TEXELS];
    for (int i = 0; i < COMPRESSION_TEXELS; ++i) {
        c[i] = sampled_color(inTexture, size, (int2)(min(x0 + i, size.x - 1), y));
        const float lum_inverse = dot(clamp(1.0f - c[i].xyz, 0.0f, 1.0f), kVEX_Y_YUV_factor);
        l[i] = 1.0f - 1.5f * lum_inverse * lum_inverse;
    }
    const float th = highlights_threshold;
    // get_split_compression of the eight texels in one vector exp.
    const float8 d = (vload8(0, l) - (1.6f - th * th)) / (0.4f + th * th);
    float h[COMPRESSION_TEXELS];
    vstore8(smoothstep(0.0f, 1.0f, colour_exp8(-0.5f * d * d)), 0, h);

    const float wp = white_point == 0.0f ? 0.000001f : white_point;
    const float p = 3.5f * highlights_tone;
    float3 rgb[COMPRESSION_TEXELS];
    for (int i = 0; i < COMPRESSION_TEXELS; ++i) {
        rgb[i] = c[i].xyz;
    }
    const Colour8 v = colour8_gather(rgb);
    Colour8 k;
    k.x = clamp(clamp(v.x * compression_pow(v.x, p), 0.0f, 1.0f) / wp, 0.0f, 1.0f);
    k.y = clamp(clamp(v.y * compression_pow(v.y, p), 0.0f, 1.0f) / wp, 0.0f, 1.0f);
    k.z = clamp(clamp(v.z * compression_pow(v.z, p), 0.0f, 1.0f) / wp, 0.0f, 1.0f);
    float3 curve[COMPRESSION_TEXELS];
    colour8_scatter(k, curve);

    for (int i = 0; i < COMPRESSION_TEXELS && x0 + i < size.x; ++i) {
        const int2 gid = (int2)(x0 + i, y);
        // Where the fade is 0 the result is the source.
        if (!(h[i] > 0.0f)) {
            write_image(outTexture, (float4)(rgb[i], 1.0f), gid);
            continue;
        }
        const float l2 = dot(rgb[i], kVEX_Y_YUV_factor);
        const float4 b1 = blend(c[i], (float4)(curve[i], 1.0f), MVNT_Luminosity, l2);
        const float4 b2 = blend(c[i], (float4)(curve[i], 1.0f), MVNT_Normal, l2);
        const float4 b = mix(b1, b2, preserve_saturation);
        write_image(outTexture, (float4)(mix(rgb[i], b.xyz, clamp(h[i], 0.0f, 1.0f)), 1.0f), gid);
    }
}
