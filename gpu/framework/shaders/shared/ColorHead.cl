// The colour head of an enlarger: cyan, magenta and yellow filtration with the lightness held,
// a three-band split toning, limited to the picture by the overscan mask, faded in by the impact.
// Display-referred, [0, 1]; alpha kept.

// Eight texels along x per work-item (the host dispatches an eighth of the width), so the Lab
// conversions run on vectors of eight.
#define COLOR_HEAD_TEXELS 8

// CIE L* only: the reference lightness needs no a* or b*, so one cube root instead of three.
static inline float8 color_head_lightness8(Colour8 rgb) {
    const float8 r =
        select(rgb.x / 12.92f, curve_power8(rgb.x > 0.04045f, (rgb.x + 0.055f) / 1.055f, 2.4f),
               rgb.x > 0.04045f);
    const float8 g =
        select(rgb.y / 12.92f, curve_power8(rgb.y > 0.04045f, (rgb.y + 0.055f) / 1.055f, 2.4f),
               rgb.y > 0.04045f);
    const float8 b =
        select(rgb.z / 12.92f, curve_power8(rgb.z > 0.04045f, (rgb.z + 0.055f) / 1.055f, 2.4f),
               rgb.z > 0.04045f);
    const float8 t = (21.26f * r + 71.52f * g + 7.22f * b) / kVEX_Cielab_Y;
    const float8 f =
        select(7.787f * t + 16.0f / 116.0f, lab_cbrt8(t > 0.008856f, t), t > 0.008856f);
    return 116.0f * f - 16.0f;
}

// Moves the CIE L* of `c` toward `reference_l` by `preserve`. Without compensation the colour is
// kept as it is, so its round trip through Lab is skipped. True when no lane left the display
// range on the way back (none was clipped, so each holds the L* it was given).
static inline bool color_head_keep_lightness(float3* c, float8 reference_l, float preserve,
                                             float compensation) {
    if (compensation == 0.0f) {
        return false;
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
    return all(back.x > 0.0f && back.x < 1.0f && back.y > 0.0f && back.y < 1.0f && back.z > 0.0f &&
               back.z < 1.0f);
}

static inline float8 color_head_row8(float3 row, Colour8 c) {
    return row.x * c.x + row.y * c.y + row.z * c.z;
}

// `t` moved toward the balance of `r` by `weight`, clamped as every toning step is.
static inline Colour8 color_head_tone8(Colour8 t, Colour8 r, WbMatrix m, float8 weight) {
    Colour8 out;
    out.x = clamp(mix(t.x, clamp(color_head_row8(m.r0, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    out.y = clamp(mix(t.y, clamp(color_head_row8(m.r1, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    out.z = clamp(mix(t.z, clamp(color_head_row8(m.r2, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    return out;
}

// The Gaussian weight of a band around `centre` with spread `width`.
static inline float8 color_head_band8(float8 luma, float centre, float width) {
    const float8 d = (luma - centre) / width;
    return mvnt_exp(-0.5f * d * d);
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
        compensation == 0.0f ? (float8)(0.0f) : color_head_lightness8(colour8_gather(rgb));
    const bool inside =
        color_head_keep_lightness(result, reference_l, preserve_exposure, compensation);

    for (int i = 0; i < COLOR_HEAD_TEXELS; ++i) {
        result[i] = blend(rgb[i], result[i], blending, 1.0f);
    }
    // Neutral tones balance nothing (their gains are 1 within 4e-6), and after a Normal blend at
    // full compensation and preserve an unclipped colour already holds the reference L*: toning
    // it and correcting its lightness again would give the same colour back.
    const bool neutral = inside && shadows_tone == 0.0f && midtones_tone == 0.0f &&
                         highlights_tone == 0.0f && blending == MVNT_Normal &&
                         compensation == 1.0f && preserve_exposure == 1.0f;
    float3 toning[COLOR_HEAD_TEXELS];
    if (neutral) {
        for (int i = 0; i < COLOR_HEAD_TEXELS; ++i) {
            toning[i] = result[i];
        }
    } else {
        // The three tones (shadows, midtones, highlights) are balanced by matrices of the sliders,
        // weighted by bands of the luma, all on eight texels at once.
        const Colour8 r = colour8_gather(result);
        const float8 luma =
            kVEX_Y_YUV_factor.x * r.x + kVEX_Y_YUV_factor.y * r.y + kVEX_Y_YUV_factor.z * r.z;
        Colour8 tone = color_head_tone8(r, r, white_balance_matrix(midtones_tone, 0.0f),
                                        color_head_band8(luma, 0.5f, 0.2f));
        tone = color_head_tone8(tone, r, white_balance_matrix(shadows_tone, 0.0f),
                                color_head_band8(luma, -0.05f, 0.3f));
        tone = color_head_tone8(tone, r, white_balance_matrix(highlights_tone, 0.0f),
                                color_head_band8(luma, 1.0f, 0.2f));
        colour8_scatter(tone, toning);
        color_head_keep_lightness(toning, reference_l, preserve_exposure, compensation);
    }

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
