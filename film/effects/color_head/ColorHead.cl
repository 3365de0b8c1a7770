// The colour head of an enlarger: cyan, magenta and yellow filtration with the lightness held,
// a three-band split toning, limited to the picture by the overscan mask, faded in by the impact.
// Display-referred, [0, 1]; alpha kept.
//
// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), one
// 16-lane vector per channel. After the stated arguments the host passes what depends on the
// sliders only: the filtration, the three tone balances as matrices (rows s0123, s4567, s89ab)
// and whether the settings hold every colour that comes back from Lab unclamped.
//
// Every helper is inlined: a call that takes a vector structure by address keeps a copy of it
// for each work-item of a group on the device's stack.
#define COLOR_HEAD_TEXELS 16
#define COLOR_HEAD_FN static inline __attribute__((always_inline))

// Expands M once per lane with the lane's component name and index. The texel-by-texel paths
// are written out rather than looped: a loop splits the kernel on this device, which then keeps
// every live vector for each work-item of a group.
// clang-format off
#define COLOR_HEAD_EACH_LANE(M)                                                                    \
    M(s0, 0) M(s1, 1) M(s2, 2) M(s3, 3) M(s4, 4) M(s5, 5) M(s6, 6) M(s7, 7)                        \
    M(s8, 8) M(s9, 9) M(sa, 10) M(sb, 11) M(sc, 12) M(sd, 13) M(se, 14) M(sf, 15)
// clang-format on

COLOR_HEAD_FN float16 color_head_lum(Colour16 c) {
    return kVEX_Y_YCbCr_factor.x * c.x + kVEX_Y_YCbCr_factor.y * c.y + kVEX_Y_YCbCr_factor.z * c.z;
}

// clipcolor of the blend library on sixteen colours.
COLOR_HEAD_FN Colour16 color_head_clip(Colour16 c) {
    const float16 l = color_head_lum(c);
    const float16 n = fmin(fmin(c.x, c.y), c.z);
    const float16 x = fmax(fmax(c.x, c.y), c.z);
    const int16 low = n < 0.0f && l - n > 0.0f;
    const float16 sl = l / select((float16)(1.0f), l - n, low);
    c.x = select(c.x, l + (c.x - l) * sl, low);
    c.y = select(c.y, l + (c.y - l) * sl, low);
    c.z = select(c.z, l + (c.z - l) * sl, low);
    const int16 high = x > 1.0f && x - l > 0.0f;
    const float16 sh = (1.0f - l) / select((float16)(1.0f), x - l, high);
    c.x = select(c.x, l + (c.x - l) * sh, high);
    c.y = select(c.y, l + (c.y - l) * sh, high);
    c.z = select(c.z, l + (c.z - l) * sh, high);
    return c;
}

// blend (base, overlay, mode, opacity) of opaque colours: the two modes the host passes on all
// lanes at once, any other texel by texel.
COLOR_HEAD_FN Colour16 color_head_blend(Colour16 b, Colour16 o, MVNT_BlendingMode mode,
                                        float opacity) {
    Colour16 r;
    if (mode == MVNT_Normal) {
        const float a = opacity + (1.0f - opacity);
        const float q = a <= 0.0f ? a + 1.0f : a;
        r.x = clamp((o.x * opacity + b.x * (1.0f - opacity)) / q, 0.0f, 1.0f);
        r.y = clamp((o.y * opacity + b.y * (1.0f - opacity)) / q, 0.0f, 1.0f);
        r.z = clamp((o.z * opacity + b.z * (1.0f - opacity)) / q, 0.0f, 1.0f);
    } else if (mode == MVNT_Color) {
        const float16 d = color_head_lum(b) - color_head_lum(o);
        Colour16 s;
        s.x = o.x + d;
        s.y = o.y + d;
        s.z = o.z + d;
        s = color_head_clip(s);
        r.x = b.x * (1.0f - opacity) + s.x * opacity;
        r.y = b.y * (1.0f - opacity) + s.y * opacity;
        r.z = b.z * (1.0f - opacity) + s.z * opacity;
    } else {
#define COLOR_HEAD_BLEND_LANE(s, i)                                                                \
    {                                                                                              \
        const float3 c =                                                                           \
            blend((float3)(b.x.s, b.y.s, b.z.s), (float3)(o.x.s, o.y.s, o.z.s), mode, opacity);    \
        o.x.s = c.x;                                                                               \
        o.y.s = c.y;                                                                               \
        o.z.s = c.z;                                                                               \
    }
        COLOR_HEAD_EACH_LANE(COLOR_HEAD_BLEND_LANE)
#undef COLOR_HEAD_BLEND_LANE
        return o;
    }
    const float k = clamp(opacity, 0.0f, 1.0f);
    Colour16 out;
    out.x = b.x + (r.x - b.x) * k;
    out.y = b.y + (r.y - b.y) * k;
    out.z = b.z + (r.z - b.z) * k;
    return out;
}

// `raw`, the way back from Lab, clamped and mixed over `c` by `compensation`. `held` is false when
// the clamp moved some lane by more than rounding: that lane lost the L* it was given.
COLOR_HEAD_FN Colour16 color_head_kept(Colour16 c, Colour16 raw, float compensation, bool* held) {
    const float lo = -1.0e-6f;
    const float hi = 1.0f + 1.0e-6f;
    *held =
        all(raw.x >= lo && raw.x <= hi && raw.y >= lo && raw.y <= hi && raw.z >= lo && raw.z <= hi);
    const Colour16 back = colour16_clamp(raw);
    Colour16 kept;
    kept.x = mix(c.x, back.x, compensation);
    kept.y = mix(c.y, back.y, compensation);
    kept.z = mix(c.z, back.z, compensation);
    return kept;
}

// Moves the CIE L* of `c` (whose Lab is `lab`) toward `reference_l` by `preserve` through Lab
// and back, mixed in by `compensation`, as color_head_kept says.
COLOR_HEAD_FN Colour16 color_head_keep_lightness(Colour16 c, Colour16 lab, float16 reference_l,
                                                 float preserve, float compensation, bool* held) {
    lab.x = mix(lab.x, reference_l, preserve);
    const Colour16 raw = lab2srgb16(lab);
    return color_head_kept(c, raw, compensation, held);
}

// srgb_encode16(l + d) for a channel c whose linear value is l, with d a small fraction of l: c
// moved by the start of the power's series in d / l, or the line's step. False in `near` when
// some lane's d takes it across the curve's knee or its series would need more terms.
COLOR_HEAD_FN float16 color_head_encode_near(float16 c, float16 l, float16 d, bool* near) {
    const float k = 1.0f / 2.4f;
    const int16 curved = c > 0.04045f;
    const float16 e = d / l;
    const float16 series = c + (c + 0.055f) * (e * (k + e * (0.5f * k * (k - 1.0f))));
    *near = *near && all((curved == (l + d > 0.0031308f)) & (!curved | (fabs(e) <= 1.0e-3f)));
    return select(12.92f * (l + d), series, curved);
}

// color_head_keep_lightness at the colour's own L* (preserve 1, no filtration): the curves of the
// Lab trip then cancel, and what is left of it is the pair of matrices between linear RGB and XYZ.
// Their product departs from the identity by at most 4e-5 (the literals below are the departure),
// so the way back to sRGB is a short series about the colour itself where the lanes allow.
COLOR_HEAD_FN Colour16 color_head_keep_own_lightness(Colour16 c, float compensation, bool* held) {
    const Colour16 l = srgb_linearize_colour16(c);
    Colour16 d;
    d.x = -8.26e-6f * l.x + 2.316e-5f * l.z;
    d.y = 2.167e-5f * l.x + 4.032e-5f * l.y - 7.94e-6f * l.z;
    d.z = 3.8e-7f * l.x + 1.192e-5f * l.y + 3.55e-6f * l.z;
    bool near = true;
    Colour16 raw;
    raw.x = color_head_encode_near(c.x, l.x, d.x, &near);
    raw.y = color_head_encode_near(c.y, l.y, d.y, &near);
    raw.z = color_head_encode_near(c.z, l.z, d.z, &near);
    if (!near) {
        raw.x = srgb_encode16(l.x + d.x);
        raw.y = srgb_encode16(l.y + d.y);
        raw.z = srgb_encode16(l.z + d.z);
    }
    return color_head_kept(c, raw, compensation, held);
}

COLOR_HEAD_FN float16 color_head_row(float4 row, Colour16 c) {
    return row.x * c.x + row.y * c.y + row.z * c.z;
}

// `t` moved toward the balance `m` of `r` by `weight`, clamped as every toning step is.
COLOR_HEAD_FN Colour16 color_head_tone(Colour16 t, Colour16 r, float16 m, float16 weight) {
    Colour16 out;
    out.x = clamp(mix(t.x, clamp(color_head_row(m.s0123, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    out.y = clamp(mix(t.y, clamp(color_head_row(m.s4567, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    out.z = clamp(mix(t.z, clamp(color_head_row(m.s89ab, r), 0.0f, 1.0f), weight), 0.0f, 1.0f);
    return out;
}

// The Gaussian weight of a band around `centre` with spread `width`, exp(-d^2 / 2) as a power of
// two; far outside the band the exponent is held where the power is still defined (weight 0).
COLOR_HEAD_FN float16 color_head_band(float16 luma, float centre, float width) {
    const float16 d = (luma - centre) / width;
    return colour16_exp2(fmax(-0.72134752f * d * d, -127.0f));
}

// The same steps for one texel with the library's guarded curves, for the rare items whose
// channels the 16-lane curves do not cover: the toned colour before the mask.
COLOR_HEAD_FN float3 color_head_keep_lightness3(float3 c, float reference_l, float preserve,
                                                float compensation) {
    if (compensation == 0.0f) {
        return c;
    }
    float3 lab = VEXrgb2lab(c);
    lab.x = mix(lab.x, reference_l, preserve);
    return mix(c, VEXlab2rgb(lab), compensation);
}

// A tone balance's three rows, for the out-of-line path: a 16-lane vector passed by value
// would be passed as the instruction set decides.
typedef struct {
    float4 r, g, b;
} ColorHeadBalance3;

COLOR_HEAD_FN ColorHeadBalance3 color_head_balance3(float16 m) {
    ColorHeadBalance3 rows;
    rows.r = m.s0123;
    rows.g = m.s4567;
    rows.b = m.s89ab;
    return rows;
}

COLOR_HEAD_FN float3 color_head_tone3(float3 t, float3 r, ColorHeadBalance3 m, float weight) {
    const float3 balanced = (float3)(dot(m.r.xyz, r), dot(m.g.xyz, r), dot(m.b.xyz, r));
    return clamp(mix(t, clamp(balanced, 0.0f, 1.0f), weight), 0.0f, 1.0f);
}

COLOR_HEAD_FN float color_head_band3(float luma, float centre, float width) {
    const float d = (luma - centre) / width;
    return mvnt_exp(-0.5f * d * d);
}

// A call, not inlined: the sixteen call sites stay small.
static __attribute__((noinline)) float3
color_head_toning3(float3 rgb, float3 filtration, float compensation, float preserve,
                   MVNT_BlendingMode blending, ColorHeadBalance3 midtones,
                   ColorHeadBalance3 shadows, ColorHeadBalance3 highlights) {
    const float3 one = (float3)(1.0f);
    const float reference_l = VEXrgb2lab(rgb).x;
    float3 result = one - ((one - rgb) - filtration);
    result = color_head_keep_lightness3(result, reference_l, preserve, compensation);
    result = blend(rgb, result, blending, 1.0f);
    const float luma = dot(kVEX_Y_YUV_factor, result);
    float3 toning = color_head_tone3(result, result, midtones, color_head_band3(luma, 0.5f, 0.2f));
    toning = color_head_tone3(toning, result, shadows, color_head_band3(luma, -0.05f, 0.3f));
    toning = color_head_tone3(toning, result, highlights, color_head_band3(luma, 1.0f, 0.2f));
    return color_head_keep_lightness3(toning, reference_l, preserve, compensation);
}

// The sixteen texels from x0 on; past the right edge the last texel is repeated. Whole items of
// rgba32float buffers the size of the destination load as four vectors.
COLOR_HEAD_FN Colour16 color_head_read(texture2d_r t, int2 size, int x0, int y, float16* alpha) {
    Colour16 c;
    __global const float4* texels = texture_rgba32f_texels(t, size);
    if (texels && x0 + COLOR_HEAD_TEXELS <= size.x) {
        __global const float* p = (__global const float*)(texels + (size_t)y * size.x + x0);
        const float16 a = vload16(0, p);
        const float16 b = vload16(1, p);
        const float16 d = vload16(2, p);
        const float16 e = vload16(3, p);
        c.x = (float16)(a.s048c, b.s048c, d.s048c, e.s048c);
        c.y = (float16)(a.s159d, b.s159d, d.s159d, e.s159d);
        c.z = (float16)(a.s26ae, b.s26ae, d.s26ae, e.s26ae);
        *alpha = (float16)(a.s37bf, b.s37bf, d.s37bf, e.s37bf);
        return c;
    }
#define COLOR_HEAD_READ_LANE(s, i)                                                                 \
    {                                                                                              \
        const float4 v = sampled_color(t, size, (int2)(min(x0 + i, size.x - 1), y));               \
        c.x.s = v.x;                                                                               \
        c.y.s = v.y;                                                                               \
        c.z.s = v.z;                                                                               \
        alpha->s = v.w;                                                                            \
    }
    COLOR_HEAD_EACH_LANE(COLOR_HEAD_READ_LANE)
#undef COLOR_HEAD_READ_LANE
    return c;
}

// Four texels from their channels, in the texture's order.
COLOR_HEAD_FN float16 color_head_texels4(float4 r, float4 g, float4 b, float4 a) {
    return (float16)(r.s0, g.s0, b.s0, a.s0, r.s1, g.s1, b.s1, a.s1, r.s2, g.s2, b.s2, a.s2, r.s3,
                     g.s3, b.s3, a.s3);
}

COLOR_HEAD_FN void color_head_write(texture2d_w t, int2 size, int x0, int y, Colour16 c,
                                    float16 alpha) {
    __global float4* texels = texture_rgba32f_texels(t, size);
    if (texels && x0 + COLOR_HEAD_TEXELS <= size.x) {
        __global float* p = (__global float*)(texels + (size_t)y * size.x + x0);
        vstore16(color_head_texels4(c.x.s0123, c.y.s0123, c.z.s0123, alpha.s0123), 0, p);
        vstore16(color_head_texels4(c.x.s4567, c.y.s4567, c.z.s4567, alpha.s4567), 1, p);
        vstore16(color_head_texels4(c.x.s89ab, c.y.s89ab, c.z.s89ab, alpha.s89ab), 2, p);
        vstore16(color_head_texels4(c.x.scdef, c.y.scdef, c.z.scdef, alpha.scdef), 3, p);
        return;
    }
#define COLOR_HEAD_WRITE_LANE(s, i)                                                                \
    if (x0 + i < size.x) {                                                                         \
        write_image(t, (float4)(c.x.s, c.y.s, c.z.s, alpha.s), (int2)(x0 + i, y));                 \
    }
    COLOR_HEAD_EACH_LANE(COLOR_HEAD_WRITE_LANE)
#undef COLOR_HEAD_WRITE_LANE
}

__kernel void kernel_color_head(texture2d_r inTexture, texture2d_w outTexture,
                                texture2d_r overscan_mask, float yellow, float magenta, float cyan,
                                float compensation, float preserve_exposure, float shadows_tone,
                                float midtones_tone, float highlights_tone, float opacity,
                                MVNT_BlendingMode blending, float4 filtration,
                                float16 midtones_balance, float16 shadows_balance,
                                float16 highlights_balance, int settings_hold) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, COLOR_HEAD_TEXELS, outTexture);
    float16 alpha;
    const Colour16 rgb = color_head_read(inTexture, size, x0, y, &alpha);
    Colour16 result;
    result.x = 1.0f - ((1.0f - rgb.x) - filtration.x);
    result.y = 1.0f - ((1.0f - rgb.y) - filtration.y);
    result.z = 1.0f - ((1.0f - rgb.z) - filtration.z);

    const bool filtered = filtration.x != 0.0f || filtration.y != 0.0f || filtration.z != 0.0f;
    Colour16 toning;
    bool toned = false;
    if (settings_hold && !filtered && colour16_in_range(rgb) && colour16_in_range(result)) {
        bool held;
        const Colour16 kept = color_head_keep_own_lightness(result, compensation, &held);
        // What comes back unclamped is not toned; the rest takes the whole way below.
        if (held) {
            toning = color_head_blend(rgb, kept, blending, 1.0f);
            toned = true;
        }
    }
    if (!toned && colour16_in_range(rgb) && colour16_in_range(result)) {
        // Both lightness corrections aim at the source's L*; without filtration the source is
        // the colour converted first, so that conversion serves both.
        float16 reference_l = (float16)(0.0f);
        bool held = false;
        if (compensation != 0.0f) {
            const Colour16 lab = VEXrgb2lab16(result);
            reference_l = filtered ? linear2lightness16(srgb_linearize_colour16(rgb)) : lab.x;
            result = color_head_keep_lightness(result, lab, reference_l, preserve_exposure,
                                               compensation, &held);
        }
        result = color_head_blend(rgb, result, blending, 1.0f);
        // Under settings that hold (the host's test: no toning, a Normal blend at full
        // compensation and preserve) a colour that came back unclamped already holds the
        // reference L*; toning it and correcting its lightness again would give it back.
        toning = result;
        if (!(settings_hold && held)) {
            const float16 luma = kVEX_Y_YUV_factor.x * result.x + kVEX_Y_YUV_factor.y * result.y +
                                 kVEX_Y_YUV_factor.z * result.z;
            toning = color_head_tone(result, result, midtones_balance,
                                     color_head_band(luma, 0.5f, 0.2f));
            toning = color_head_tone(toning, result, shadows_balance,
                                     color_head_band(luma, -0.05f, 0.3f));
            toning = color_head_tone(toning, result, highlights_balance,
                                     color_head_band(luma, 1.0f, 0.2f));
            if (compensation != 0.0f) {
                bool unused;
                toning = color_head_keep_lightness(toning, VEXrgb2lab16(toning), reference_l,
                                                   preserve_exposure, compensation, &unused);
            }
        }
    } else if (!toned) {
        const ColorHeadBalance3 midtones = color_head_balance3(midtones_balance);
        const ColorHeadBalance3 shadows = color_head_balance3(shadows_balance);
        const ColorHeadBalance3 highlights = color_head_balance3(highlights_balance);
#define COLOR_HEAD_TONE_LANE(s, i)                                                                 \
    {                                                                                              \
        const float3 t =                                                                           \
            color_head_toning3((float3)(rgb.x.s, rgb.y.s, rgb.z.s), filtration.xyz, compensation,  \
                               preserve_exposure, blending, midtones, shadows, highlights);        \
        toning.x.s = t.x;                                                                          \
        toning.y.s = t.y;                                                                          \
        toning.z.s = t.z;                                                                          \
    }
        COLOR_HEAD_EACH_LANE(COLOR_HEAD_TONE_LANE)
#undef COLOR_HEAD_TONE_LANE
    }

    // A 1 x 1 mask is the placeholder of a chain without overscan.
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        float16 unused;
        const Colour16 mask = color_head_read(overscan_mask, size, x0, y, &unused);
        toning.x = mix(rgb.x, toning.x, mask.x);
        toning.y = mix(rgb.y, toning.y, mask.y);
        toning.z = mix(rgb.z, toning.z, mask.z);
    }
    color_head_write(outTexture, size, x0, y, color_head_blend(rgb, toning, blending, opacity),
                     alpha);
}
