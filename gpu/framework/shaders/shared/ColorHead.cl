// The colour head of an enlarger: cyan, magenta and yellow filtration with the lightness held,
// a three-band split toning, limited to the picture by the overscan mask, faded in by the impact.
// Display-referred, [0, 1]; alpha kept.

// Eight texels along x per work-item (the host dispatches an eighth of the width), so the Lab
// conversions run on vectors of eight.
#define COLOR_HEAD_TEXELS 8

// Moves the CIE L* of `c` toward `reference_l` by `preserve`. Without compensation the colour is
// kept as it is, so its round trip through Lab is skipped.
static inline void color_head_keep_lightness(float3* c, float8 reference_l, float preserve,
                                             float compensation) {
    if (compensation == 0.0f) {
        return;
    }
    const Colour8 rgb = colour8_gather(c);
    Colour8 lab = VEXrgb2lab8(rgb);
    lab.x = mix(lab.x, reference_l, preserve);
    const Colour8 back = VEXlab2rgb8(lab);
    Colour8 kept;
    kept.x = mix(rgb.x, back.x, compensation);
    kept.y = mix(rgb.y, back.y, compensation);
    kept.z = mix(rgb.z, back.z, compensation);
    colour8_scatter(kept, c);
}

__kernel void kernel_color_head(texture2d_r inTexture, texture2d_w outTexture,
                                texture2d_r overscan_mask, float yellow, float magenta, float cyan,
                                float compensation, float preserve_exposure, float shadows_tone,
                                float midtones_tone, float highlights_tone, float opacity,
                                MVNT_BlendingMode blending) {
    const int2 size = get_texture_dim(outTexture);
    const int x0 = get_global_id(0) * COLOR_HEAD_TEXELS;
    const int y = get_global_id(1);
    if (x0 >= size.x || y >= size.y) {
        return;
    }
    const float3 one = (float3)(1.0f);
    // Each filter passes the complement of its dye colour (8-bit units).
    const float3 cyan_c = (one - (float3)(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
    const float3 magenta_c = (one - (float3)(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
    const float3 yellow_c = (one - (float3)(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
    const float3 filtration = (cyan_c + magenta_c + yellow_c) / 3.0f;
    // A 1 x 1 mask is the placeholder of a chain without overscan.
    const int2 mask_size = get_texture_dim(overscan_mask);
    const bool masked = mask_size.x > 1 && mask_size.y > 1;

    // Past the right edge the last texel is repeated and not written.
    float alpha[COLOR_HEAD_TEXELS];
    float3 rgb[COLOR_HEAD_TEXELS];
    float3 result[COLOR_HEAD_TEXELS];
    for (int i = 0; i < COLOR_HEAD_TEXELS; ++i) {
        const int2 gid = (int2)(min(x0 + i, size.x - 1), y);
        const float4 colour = sampled_color(inTexture, size, gid);
        alpha[i] = colour.w;
        rgb[i] = colour.xyz;
        result[i] = one - ((one - colour.xyz) - filtration);
    }
    // Both lightness corrections aim at the source's L*: converted once.
    const float8 reference_l =
        compensation == 0.0f ? (float8)(0.0f) : VEXrgb2lab8(colour8_gather(rgb)).x;
    color_head_keep_lightness(result, reference_l, preserve_exposure, compensation);

    float3 toning[COLOR_HEAD_TEXELS];
    for (int i = 0; i < COLOR_HEAD_TEXELS; ++i) {
        const float3 r = blend(rgb[i], result[i], blending, 1.0f);
        result[i] = r;
        const float luma = dot(r, kVEX_Y_YUV_factor);
        // get_split_opacity of the three bands (shadows, midtones, highlights) in one vector exp.
        const float3 d = (luma - (float3)(-0.05f, 0.5f, 1.0f)) / (float3)(0.3f, 0.2f, 0.2f);
        const float3 bands = mvnt_exp(-0.5f * d * d);
        float3 t = clamp(mix(r, source_white_balance(r, midtones_tone, 0.0f), bands.y), 0.0f, 1.0f);
        t = clamp(mix(t, source_white_balance(r, shadows_tone, 0.0f), bands.x), 0.0f, 1.0f);
        toning[i] =
            clamp(mix(t, source_white_balance(r, highlights_tone, 0.0f), bands.z), 0.0f, 1.0f);
    }
    color_head_keep_lightness(toning, reference_l, preserve_exposure, compensation);

    for (int i = 0; i < COLOR_HEAD_TEXELS && x0 + i < size.x; ++i) {
        const int2 gid = (int2)(x0 + i, y);
        float3 t = toning[i];
        if (masked) {
            const float4 mask = sampled_color(overscan_mask, size, gid);
            t = mix(rgb[i], t, mask.xyz);
        }
        write_image(outTexture, (float4)(blend(rgb[i], t, blending, opacity), alpha[i]), gid);
    }
}
