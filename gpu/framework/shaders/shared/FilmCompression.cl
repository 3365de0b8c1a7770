// Film compression: highlights darkened by a power curve and re-expanded to the white point,
// faded in where the image is bright, keeping their colour or only their luminance. Alpha is 1.

// x^p per component for x >= 0, in one vector power; a negative component counts as 0 (its power
// has no real value), and 0^0 is 1.
static inline float3 compression_pow(float3 x, float p) {
    const int3 positive = !(x <= 0.0f);
    const float3 power = mvnt_pow(select((float3)(1.0f), x, positive), (float3)(p));
    return select((float3)(p == 0.0f ? 1.0f : 0.0f), power, positive);
}

__kernel void kernel_morvanta_film_compression(texture2d_r inTexture, texture2d_w outTexture,
                                               float highlights_tone, float highlights_threshold,
                                               float white_point, float preserve_saturation) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 c = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = c.xyz;
    const float l = dot(clamp(1.0f - rgb, 0.0f, 1.0f), kVEX_Y_YUV_factor);
    const float l2 = dot(rgb, kVEX_Y_YUV_factor);
    const float th = highlights_threshold;
    const float h = smoothstep(
        0.0f, 1.0f, get_split_compression(1.0f - 1.5f * l * l, 1.6f - th * th, 0.4f + th * th));
    // Where the fade is 0 the result is the source: the curve is not needed.
    if (!(h > 0.0f)) {
        write_image(outTexture, (float4)(rgb, 1.0f), texel.gid);
        return;
    }
    const float wp = white_point == 0.0f ? 0.000001f : white_point;
    const float p = 3.5f * highlights_tone;
    float3 k = clamp(rgb * compression_pow(rgb, p), 0.0f, 1.0f);
    k = clamp(k / wp, 0.0f, 1.0f);
    const float4 b1 = blend(c, (float4)(k, 1.0f), MVNT_Luminosity, l2);
    const float4 b2 = blend(c, (float4)(k, 1.0f), MVNT_Normal, l2);
    const float4 b = mix(b1, b2, preserve_saturation);
    write_image(outTexture, (float4)(mix(rgb, b.xyz, clamp(h, 0.0f, 1.0f)), 1.0f), texel.gid);
}
