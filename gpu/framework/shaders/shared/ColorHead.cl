// The colour head of an enlarger: cyan, magenta and yellow filtration with the lightness held,
// a three-band split toning, limited to the picture by the overscan mask, faded in by the impact.
// Display-referred, [0, 1]; alpha kept.

// Moves the CIE L* of `c` toward `reference_l` by `preserve`. Without compensation the colour is
// kept as it is, so its round trip through Lab is skipped.
static inline float3 color_head_keep_lightness(float3 c, float reference_l, float preserve,
                                               float compensation) {
    if (compensation == 0.0f) {
        return c;
    }
    float3 lab = VEXrgb2lab(c);
    lab.x = mix(lab.x, reference_l, preserve);
    return mix(c, VEXlab2rgb(lab), compensation);
}

__kernel void kernel_color_head(texture2d_r inTexture, texture2d_w outTexture,
                                texture2d_r overscan_mask, float yellow, float magenta, float cyan,
                                float compensation, float preserve_exposure, float shadows_tone,
                                float midtones_tone, float highlights_tone, float opacity,
                                MVNT_BlendingMode blending) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(outTexture);
    if (!get_texel_boundary(texel)) {
        return;
    }
    const float4 colour = sampled_color(inTexture, texel.size, texel.gid);
    const float3 rgb = colour.xyz;
    const float3 one = (float3)(1.0f);
    // Both lightness corrections aim at the source's L*: converted once.
    const float reference_l = compensation == 0.0f ? 0.0f : VEXrgb2lab(rgb).x;

    // Each filter passes the complement of its dye colour (8-bit units).
    const float3 cyan_c = (one - (float3)(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
    const float3 magenta_c = (one - (float3)(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
    const float3 yellow_c = (one - (float3)(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
    float3 result = one - ((one - rgb) - (cyan_c + magenta_c + yellow_c) / 3.0f);
    result = color_head_keep_lightness(result, reference_l, preserve_exposure, compensation);
    result = blend(rgb, result, blending, 1.0f);

    const float luma = dot(result, kVEX_Y_YUV_factor);
    // get_split_opacity of the three bands (shadows, midtones, highlights) in one vector exp.
    const float3 d = (luma - (float3)(-0.05f, 0.5f, 1.0f)) / (float3)(0.3f, 0.2f, 0.2f);
    const float3 bands = mvnt_exp(-0.5f * d * d);
    const float shadows = bands.x;
    const float midtones = bands.y;
    const float highlights = bands.z;
    const float3 shadows_rgb = source_white_balance(result, shadows_tone, 0.0f);
    const float3 midtones_rgb = source_white_balance(result, midtones_tone, 0.0f);
    const float3 highlights_rgb = source_white_balance(result, highlights_tone, 0.0f);
    float3 toning = clamp(mix(result, midtones_rgb, midtones), 0.0f, 1.0f);
    toning = clamp(mix(toning, shadows_rgb, shadows), 0.0f, 1.0f);
    toning = clamp(mix(toning, highlights_rgb, highlights), 0.0f, 1.0f);
    toning = color_head_keep_lightness(toning, reference_l, preserve_exposure, compensation);

    // A 1 x 1 mask is the placeholder of a chain without overscan.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        const float4 mask = sampled_color(overscan_mask, texel.size, texel.gid);
        toning = mix(rgb, toning, mask.xyz);
    }
    result = blend(rgb, toning, blending, opacity);
    write_image(outTexture, (float4)(result, colour.w), texel.gid);
}
