// Halation: a red-orange glow that bright areas spread into their dark surroundings, from a mask
// of the surroundings and a blurred bright layer made at the working size, composited onto the
// full-resolution picture in one pass.

// Texels along x per work-item of the run forms of the layer, mask and contrast (the host
// dispatches a sixteenth of the width).
#define HALATION_LAYER_RUN 16

static inline float4 halation_mix(float4 a, float4 b, float t) {
    return a + (b - a) * t;
}

// The mask (1 in the dark, 0 in the bright) or the contrast of one texel.
static inline float4 halation_exposure(float4 c, float low, float high, bool contrast) {
    float4 result =
        contrast ? smoothstep_defined(low, 1.0f, c)
                 : 1.0f - smoothstep_defined(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), c);
    result.w = c.w;
    return result;
}

// Texel by texel, one work-item each: the readable form of halation_exposure_run.
static inline void halation_exposure_texel(texture2d_r source, texture2d_w destination, float low,
                                           float high, bool contrast) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 c = sampled_color(source, texel.size, texel.gid);
    write_image(destination, halation_exposure(c, low, high, contrast), texel.gid);
}

// Sixteen texels of a row per work-item (the host dispatches a sixteenth of the width), read
// with one format test where the sizes agree: the per-texel reads were most of these passes.
static inline void halation_exposure_run(texture2d_r source, texture2d_w destination, float low,
                                         float high, bool contrast) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_LAYER_RUN, destination);
    float4 c[HALATION_LAYER_RUN];
    resampled_run16(source, size, gid, c);
    for (int i = 0; i < HALATION_LAYER_RUN; ++i) {
        c[i] = halation_exposure(c[i], low, high, contrast);
    }
    write_image16(destination, c, gid);
}

__kernel void kernel_halation_mask(texture2d_r source, texture2d_w destination, float low,
                                   float high) {
    halation_exposure_run(source, destination, low, high, false);
}

__kernel void kernel_halation_mask_texelwise(texture2d_r source, texture2d_w destination, float low,
                                             float high) {
    halation_exposure_texel(source, destination, low, high, false);
}

__kernel void kernel_halation_contrast(texture2d_r source, texture2d_w destination, float low,
                                       float high) {
    halation_exposure_run(source, destination, low, high, true);
}

__kernel void kernel_halation_contrast_texelwise(texture2d_r source, texture2d_w destination,
                                                 float low, float high) {
    halation_exposure_texel(source, destination, low, high, true);
}

// The glow one texel gains before the overscan gate.
static inline float4 halation_glow(float4 in, float4 ir, float4 hc, float4 hm, float alpha_power,
                                   float scattering, float scattering_amp) {
    const float m = lum(hm.xyz);

    const float4 color = fmax(fmax(ir, hc), in);
    float4 alpha = clamp(color - in, 0.0f, 1.0f);
    alpha.x = clamp(fmax(1.2f * alpha.x, alpha.y), 0.0f, 1.0f);
    alpha.y = fmin(0.892f * alpha.x, alpha.y);
    alpha = clamp(run_pow(alpha, (float4)(alpha_power)), 0.0f, 1.0f);

    float4 result = halation_mix(in, in + alpha, m);
    const float luminance = dot(in.xyz, (float3)(0.631f, 0.1845f, 0.1845f));
    const float smask = luminance + (0.0f - luminance) * (1.0f - scattering);
    const float4 tmp = result;
    // The four powers of one texel in one vector: the red impact, then red, green and blue.
    const float4 powers = run_pow((float4)(result.x, result.x, result.y, result.z),
                                  (float4)(2.4f, 0.2f * scattering_amp, 0.95f, 1.1f));
    const float red_impact = powers.x;
    result.x += (clamp(powers.y, 0.0f, 1.0f) - result.x) * smask;
    result.y += (clamp(powers.z, 0.0f, 1.0f) - result.y) * smask;
    result.z += (clamp(powers.w, 0.0f, 1.0f) - result.z) * smask;
    result = halation_mix(tmp, result, red_impact);

    float4 glow = clamp(result - in, 0.0f, 1.0f);
    const float green = 0.732f * fmin(glow.x, glow.y);
    glow.y = green + (glow.y - green) * glow.x;
    return glow;
}

// Channel k of sixteen texels as one vector.
static inline float16 halation_lanes(const float4* c, int k) {
    float v[HALATION_LAYER_RUN];
    for (int i = 0; i < HALATION_LAYER_RUN; ++i) {
        v[i] = k == 0 ? c[i].x : k == 1 ? c[i].y : k == 2 ? c[i].z : c[i].w;
    }
    return vload16(0, v);
}

// run_pow of sixteen lanes through the polynomial power (gpu/framework/shaders/lib/fast_math.cl):
// the built-in logarithm and exponential were a third of the layer's time. Zero bases, most of a
// dark picture's alpha, take their value without the lane-by-lane fallback.
static inline float16 halation_pow16(float16 a, float b) {
    const float16 x = fmax(a, 0.0f);
    const int16 zero = x == 0.0f;
    const float16 p = mvnt_pow(select(x, (float16)(1.0f), zero), (float16)(b));
    return select(p, (float16)(b > 0.0f ? 0.0f : b == 0.0f ? 1.0f : INFINITY), zero);
}

// Full resolution, sixteen texels per work-item, read in runs of eight
// (gpu/framework/shaders/lib/texel_runs.cl): halation_glow with each channel of the sixteen in
// one vector, where the texel form fills a vector with the four channels of one. Alpha is never
// written, so its power is not taken.
__kernel void kernel_halation_layer(texture2d_r source, texture2d_w destination,
                                    texture2d_r resampled, texture2d_r halation,
                                    texture2d_r halation_mask, uint mask_mode, float impact,
                                    float threshold, float low, float high, float scattering,
                                    float scattering_amp, float defringe, float power,
                                    texture2d_r overscan_mask) {
    MVNT_RUN_OR_RETURN(size, start, HALATION_LAYER_RUN, destination);
    float4 in[HALATION_LAYER_RUN];
    float4 ir[HALATION_LAYER_RUN];
    float4 hc[HALATION_LAYER_RUN];
    float4 hm[HALATION_LAYER_RUN];
    float4 gate[HALATION_LAYER_RUN];
    bool gated = false;
    // Textures of the destination's size are read sixteen texels to one format test, whatever
    // their format (the working mask is half floats).
    resampled_run16(source, size, start, in);
    resampled_run16(resampled, size, start, ir);
    resampled_run16(halation, size, start, hc);
    resampled_run16(halation_mask, size, start, hm);
    for (int h = 0; h < HALATION_LAYER_RUN; h += MVNT_RUN) {
        gated = overscan_run(overscan_mask, size, start.x + h, start.y, gate + h);
    }
    const float alpha_power = (1.87f - scattering / 1.8f) / 1.2f;
    const float16 in_r = halation_lanes(in, 0);
    const float16 in_g = halation_lanes(in, 1);
    const float16 in_b = halation_lanes(in, 2);

    float16 alpha_r =
        clamp(fmax(fmax(halation_lanes(ir, 0), halation_lanes(hc, 0)), in_r) - in_r, 0.0f, 1.0f);
    float16 alpha_g =
        clamp(fmax(fmax(halation_lanes(ir, 1), halation_lanes(hc, 1)), in_g) - in_g, 0.0f, 1.0f);
    float16 alpha_b =
        clamp(fmax(fmax(halation_lanes(ir, 2), halation_lanes(hc, 2)), in_b) - in_b, 0.0f, 1.0f);
    alpha_r = clamp(fmax(1.2f * alpha_r, alpha_g), 0.0f, 1.0f);
    alpha_g = fmin(0.892f * alpha_r, alpha_g);
    alpha_r = clamp(halation_pow16(alpha_r, alpha_power), 0.0f, 1.0f);
    alpha_g = clamp(halation_pow16(alpha_g, alpha_power), 0.0f, 1.0f);
    alpha_b = clamp(halation_pow16(alpha_b, alpha_power), 0.0f, 1.0f);

    const float16 m = halation_lanes(hm, 0) * kVEX_Y_YCbCr_factor.x +
                      halation_lanes(hm, 1) * kVEX_Y_YCbCr_factor.y +
                      halation_lanes(hm, 2) * kVEX_Y_YCbCr_factor.z;
    const float16 mixed_r = in_r + ((in_r + alpha_r) - in_r) * m;
    const float16 mixed_g = in_g + ((in_g + alpha_g) - in_g) * m;
    const float16 mixed_b = in_b + ((in_b + alpha_b) - in_b) * m;
    const float16 luminance = in_r * 0.631f + in_g * 0.1845f + in_b * 0.1845f;
    const float16 smask = luminance + (0.0f - luminance) * (1.0f - scattering);
    // The four powers: the red impact, then red, green and blue.
    const float16 red_impact = halation_pow16(mixed_r, 2.4f);
    float16 r =
        mixed_r +
        (clamp(halation_pow16(mixed_r, 0.2f * scattering_amp), 0.0f, 1.0f) - mixed_r) * smask;
    float16 g = mixed_g + (clamp(halation_pow16(mixed_g, 0.95f), 0.0f, 1.0f) - mixed_g) * smask;
    float16 b = mixed_b + (clamp(halation_pow16(mixed_b, 1.1f), 0.0f, 1.0f) - mixed_b) * smask;
    r = mixed_r + (r - mixed_r) * red_impact;
    g = mixed_g + (g - mixed_g) * red_impact;
    b = mixed_b + (b - mixed_b) * red_impact;

    const float16 glow_r = clamp(r - in_r, 0.0f, 1.0f);
    float16 glow_g = clamp(g - in_g, 0.0f, 1.0f);
    const float16 glow_b = clamp(b - in_b, 0.0f, 1.0f);
    const float16 green = 0.732f * fmin(glow_r, glow_g);
    glow_g = green + (glow_g - green) * glow_r;
    const float16 gate_r = gated ? halation_lanes(gate, 0) : (float16)(1.0f);
    const float16 gate_g = gated ? halation_lanes(gate, 1) : (float16)(1.0f);
    const float16 gate_b = gated ? halation_lanes(gate, 2) : (float16)(1.0f);
    const float16 gr = glow_r * gate_r;
    r = in_r + gr;
    g = in_g + glow_g * gate_g;
    b = in_b + glow_b * gate_b;
    if (defringe > 0.0f) {
        b -= b * defringe * gr;
    }
    r = in_r + (r - in_r) * impact;
    g = in_g + (g - in_g) * impact;
    b = in_b + (b - in_b) * impact;
    if (mask_mode != 0) {
        r = clamp(r - in_r, 0.0f, 1.0f);
        g = clamp(g - in_g, 0.0f, 1.0f);
        b = clamp(b - in_b, 0.0f, 1.0f);
    }
    float lanes[3][HALATION_LAYER_RUN];
    vstore16(r, 0, lanes[0]);
    vstore16(g, 0, lanes[1]);
    vstore16(b, 0, lanes[2]);
    float4 out[HALATION_LAYER_RUN];
    for (int i = 0; i < HALATION_LAYER_RUN; ++i) {
        out[i] = (float4)(lanes[0][i], lanes[1][i], lanes[2][i], in[i].w);
    }
    for (int h = 0; h < HALATION_LAYER_RUN; h += MVNT_RUN) {
        write_run(destination, size, start.x + h, start.y, out + h);
    }
}

// The layer texel by texel, one work-item each: the readable form of kernel_halation_layer.
__kernel void kernel_halation_layer_texelwise(texture2d_r source, texture2d_w destination,
                                              texture2d_r resampled, texture2d_r halation,
                                              texture2d_r halation_mask, uint mask_mode,
                                              float impact, float threshold, float low, float high,
                                              float scattering, float scattering_amp,
                                              float defringe, float power,
                                              texture2d_r overscan_mask) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 in = sampled_color(source, texel.size, texel.gid);
    const float4 ir = sampled_color(resampled, texel.size, texel.gid);
    const float4 hc = sampled_color(halation, texel.size, texel.gid);
    const float4 hm = sampled_color(halation_mask, texel.size, texel.gid);
    const float alpha_power = (1.87f - scattering / 1.8f) / 1.2f;
    float4 glow = halation_glow(in, ir, hc, hm, alpha_power, scattering, scattering_amp);
    const int2 mask_size = get_texture_dim(overscan_mask);
    if (mask_size.x > 1 && mask_size.y > 1) {
        glow *= sampled_color(overscan_mask, texel.size, texel.gid);
    }
    float4 result = in + glow;
    if (defringe > 0.0f) {
        result.z -= result.z * defringe * glow.x;
    }
    result = halation_mix(in, result, impact);
    if (mask_mode != 0) {
        result = clamp(result - in, 0.0f, 1.0f);
    }
    result.w = in.w;
    write_image(destination, result, texel.gid);
}

// The halation's blurs of red and green: GaussianBlur's taps for each (the shorter padded with
// zeros to the longer's length, so each sum adds the same products in the same order), clamped
// at the edges, through its log curve: 2^(v slope - 1) into the blur, (log2(v) + 1) / slope out
// of it. Blue and alpha, and a channel without taps, keep the source's value. Working textures
// of one size; sixteen texels of a row per work-item, as four vectors of four texels, where the
// plane form took one scalar curve per texel.
#define HALATION_BLUR_RUN 16

// log2 of sixteen lanes from the polynomial form of gpu/framework/shaders/lib/fast_math.cl (the
// built-in goes lane by lane on CPU devices, half of the column pass's time); lanes outside the
// fast domain send the vector to the built-in. Powers of two stay exact.
static inline float16 halation_log2(float16 x) {
    if (mvnt_all(x >= FLT_MIN && x < INFINITY)) {
        float16 e;
        const float16 r = mvnt_log2_mantissa(x, &e);
        return e + r;
    }
    return log2(x);
}

// Red and green of the sixteen texels into the curve, each channel whose `curved` lane is set.
static inline void halation_blur_curve(float4* t, float2 slope, int2 curved) {
    float r[HALATION_BLUR_RUN];
    float g[HALATION_BLUR_RUN];
    for (int k = 0; k < HALATION_BLUR_RUN; ++k) {
        r[k] = t[k].x;
        g[k] = t[k].y;
    }
    vstore16(exp2(vload16(0, r) * slope.x - 1.0f), 0, r);
    vstore16(exp2(vload16(0, g) * slope.y - 1.0f), 0, g);
    for (int k = 0; k < HALATION_BLUR_RUN; ++k) {
        if (curved.x != 0) {
            t[k].x = r[k];
        }
        if (curved.y != 0) {
            t[k].y = g[k];
        }
    }
}

// kernel_halation_contrast of the sixteen texels from gid of the source resampled to `size` as
// kernel_bilinear resamples it (also at the same size), unrounded: an rgba32float copy.
static inline __attribute__((always_inline)) void
halation_contrast_run(texture2d_r source, int2 size, int2 gid, float low, float high, float4* t) {
    const int format = get_texture_format(source);
    float16 q[4];
    if (format == MVNT_TEXTURE_RGBA32F) {
        const BilinearRun run = bilinear_run_taps(source, size, gid.x, gid.y, MVNT_TEXTURE_RGBA32F);
        q[0] = bilinear_run_quad(source, &run, 0, MVNT_TEXTURE_RGBA32F);
        q[1] = bilinear_run_quad(source, &run, 1, MVNT_TEXTURE_RGBA32F);
        q[2] = bilinear_run_quad(source, &run, 2, MVNT_TEXTURE_RGBA32F);
        q[3] = bilinear_run_quad(source, &run, 3, MVNT_TEXTURE_RGBA32F);
    } else {
        const BilinearRun run = bilinear_run_taps(source, size, gid.x, gid.y, format);
        q[0] = bilinear_run_quad(source, &run, 0, format);
        q[1] = bilinear_run_quad(source, &run, 1, format);
        q[2] = bilinear_run_quad(source, &run, 2, format);
        q[3] = bilinear_run_quad(source, &run, 3, format);
    }
    for (int k = 0; k < 4; ++k) {
        vstore16(q[k], k, (float*)t);
    }
    for (int i = 0; i < HALATION_BLUR_RUN; ++i) {
        t[i] = halation_exposure(t[i], low, high, true);
    }
}

__kernel void kernel_halation_blur_split(texture2d_r source, texture2d_w destination, float2 slope,
                                         int2 curved) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_BLUR_RUN, destination);
    float4 t[HALATION_BLUR_RUN];
    read_image16(source, gid, t);
    halation_blur_curve(t, slope, curved);
    write_image16(destination, t, gid);
}

// Along x: `weights` holds (red, green, 0, 0) per tap.
__kernel void kernel_halation_blur_rows(texture2d_r source, texture2d_w destination,
                                        __global const float4* weights, int taps) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_BLUR_RUN, destination);
    const int half_taps = taps / 2;
    const int first = gid.x - half_taps;
    float16 s0 = (float16)(0.0f);
    float16 s1 = (float16)(0.0f);
    float16 s2 = (float16)(0.0f);
    float16 s3 = (float16)(0.0f);
    if (first >= 0 && first + taps - 1 + HALATION_BLUR_RUN <= size.x &&
        get_texture_format(source) == MVNT_TEXTURE_RGBA32F) {
        for (int k = 0; k < taps; ++k) {
            const float4 w4 = weights[k];
            const float16 w = (float16)(w4, w4, w4, w4);
            const int2 at = (int2)(first + k, gid.y);
            s0 += w * read_image4_as(source, at, MVNT_TEXTURE_RGBA32F);
            s1 += w * read_image4_as(source, at + (int2)(4, 0), MVNT_TEXTURE_RGBA32F);
            s2 += w * read_image4_as(source, at + (int2)(8, 0), MVNT_TEXTURE_RGBA32F);
            s3 += w * read_image4_as(source, at + (int2)(12, 0), MVNT_TEXTURE_RGBA32F);
        }
    } else {
        // Near an edge each tap is clamped into the row, texel by texel.
        for (int k = 0; k < taps; ++k) {
            const float4 w4 = weights[k];
            float4 t[HALATION_BLUR_RUN];
            for (int i = 0; i < HALATION_BLUR_RUN; ++i) {
                t[i] = w4 * read_image(source, (int2)(first + k + i, gid.y));
            }
            s0 += (float16)(t[0], t[1], t[2], t[3]);
            s1 += (float16)(t[4], t[5], t[6], t[7]);
            s2 += (float16)(t[8], t[9], t[10], t[11]);
            s3 += (float16)(t[12], t[13], t[14], t[15]);
        }
    }
    write_image4(destination, s0, gid);
    write_image4(destination, s1, gid + (int2)(4, 0));
    write_image4(destination, s2, gid + (int2)(8, 0));
    write_image4(destination, s3, gid + (int2)(12, 0));
}

// The column sums of the sixteen texels from gid down a texture of `size`, in b.
static inline __attribute__((always_inline)) void
halation_blur_column_sums(texture2d_r blurred, int2 size, int2 gid, __global const float4* weights,
                          int taps, float4* b) {
    const int half_taps = taps / 2;
    const int whole =
        gid.x + HALATION_BLUR_RUN <= size.x && get_texture_format(blurred) == MVNT_TEXTURE_RGBA32F;
    float16 s0 = (float16)(0.0f);
    float16 s1 = (float16)(0.0f);
    float16 s2 = (float16)(0.0f);
    float16 s3 = (float16)(0.0f);
    if (whole) {
        for (int k = 0; k < taps; ++k) {
            const float4 w4 = weights[k];
            const float16 w = (float16)(w4, w4, w4, w4);
            const int2 at = (int2)(gid.x, clamp(gid.y + k - half_taps, 0, size.y - 1));
            s0 += w * read_image4_as(blurred, at, MVNT_TEXTURE_RGBA32F);
            s1 += w * read_image4_as(blurred, at + (int2)(4, 0), MVNT_TEXTURE_RGBA32F);
            s2 += w * read_image4_as(blurred, at + (int2)(8, 0), MVNT_TEXTURE_RGBA32F);
            s3 += w * read_image4_as(blurred, at + (int2)(12, 0), MVNT_TEXTURE_RGBA32F);
        }
    } else {
        for (int k = 0; k < taps; ++k) {
            const float4 w4 = weights[k];
            const float16 w = (float16)(w4, w4, w4, w4);
            const int2 at = (int2)(gid.x, clamp(gid.y + k - half_taps, 0, size.y - 1));
            float4 t[HALATION_BLUR_RUN];
            read_image16(blurred, at, t);
            s0 += w * (float16)(t[0], t[1], t[2], t[3]);
            s1 += w * (float16)(t[4], t[5], t[6], t[7]);
            s2 += w * (float16)(t[8], t[9], t[10], t[11]);
            s3 += w * (float16)(t[12], t[13], t[14], t[15]);
        }
    }
    vstore16(s0, 0, (float*)b);
    vstore16(s1, 1, (float*)b);
    vstore16(s2, 2, (float*)b);
    vstore16(s3, 3, (float*)b);
}

// Red and green of the sums (channels x, y of b, or z, w with `high`) out of the curve into t,
// where they are filtered.
static inline __attribute__((always_inline)) void halation_blur_uncurve(float4* t, const float4* b,
                                                                        bool high, float2 slope,
                                                                        int2 curved,
                                                                        int2 filtered) {
    // Red and green of the sixteen in one vector each.
    float r[HALATION_BLUR_RUN];
    float g[HALATION_BLUR_RUN];
    for (int i = 0; i < HALATION_BLUR_RUN; ++i) {
        r[i] = high ? b[i].z : b[i].x;
        g[i] = high ? b[i].w : b[i].y;
    }
    vstore16(curved.x != 0 ? (halation_log2(vload16(0, r)) + 1.0f) / slope.x : vload16(0, r), 0, r);
    vstore16(curved.y != 0 ? (halation_log2(vload16(0, g)) + 1.0f) / slope.y : vload16(0, g), 0, g);
    for (int i = 0; i < HALATION_BLUR_RUN; ++i) {
        if (filtered.x != 0) {
            t[i].x = r[i];
        }
        if (filtered.y != 0) {
            t[i].y = g[i];
        }
    }
}

// Along y, then out of the curve into the source's other channels; `filtered` says which of red
// and green have taps.
__kernel void kernel_halation_blur_columns(texture2d_r blurred, texture2d_w destination,
                                           __global const float4* weights, int taps,
                                           texture2d_r source, float2 slope, int2 curved,
                                           int2 filtered) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_BLUR_RUN, destination);
    float4 b[HALATION_BLUR_RUN];
    halation_blur_column_sums(blurred, size, gid, weights, taps, b);
    float4 t[HALATION_BLUR_RUN];
    read_image16(source, gid, t);
    halation_blur_uncurve(t, b, false, slope, curved, filtered);
    write_image16(destination, t, gid);
}

// The mask's blur and the contrast's first, which take the same taps and curves, over one
// texture: red and green of the mask in x and y, of the contrast in z and w (the blurs leave blue
// and alpha as they are, so two of every four lanes carried nothing). The split of both:
// kernel_halation_blur_split's curve of the mask and of the source's contrast run, which stands
// for resampling and kernel_halation_contrast (an rgba32float source, which neither rounds).
__kernel void kernel_halation_pair_split(texture2d_r mask, texture2d_r source,
                                         texture2d_w destination, float low, float high,
                                         float2 slope, int2 curved) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_BLUR_RUN, destination);
    float4 m[HALATION_BLUR_RUN];
    read_image16(mask, gid, m);
    halation_blur_curve(m, slope, curved);
    float4 c[HALATION_BLUR_RUN];
    halation_contrast_run(source, size, gid, low, high, c);
    halation_blur_curve(c, slope, curved);
    for (int i = 0; i < HALATION_BLUR_RUN; ++i) {
        c[i] = (float4)(m[i].xy, c[i].xy);
    }
    write_image16(destination, c, gid);
}

// The column pass of both: the mask's into mask_destination, its blue and alpha from `mask`; the
// contrast's, its blue and alpha made again from the source, on into the curve of its second
// blur (next_slope, next_curved) as that blur's split would take it, into `destination`.
__kernel void kernel_halation_pair_columns(texture2d_r blurred, texture2d_w destination,
                                           __global const float4* weights, int taps,
                                           texture2d_r mask, texture2d_w mask_destination,
                                           texture2d_r source, float low, float high, float2 slope,
                                           int2 curved, int2 filtered, float2 next_slope,
                                           int2 next_curved) {
    MVNT_RUN_OR_RETURN(size, gid, HALATION_BLUR_RUN, destination);
    float4 b[HALATION_BLUR_RUN];
    halation_blur_column_sums(blurred, size, gid, weights, taps, b);
    float4 t[HALATION_BLUR_RUN];
    read_image16(mask, gid, t);
    halation_blur_uncurve(t, b, false, slope, curved, filtered);
    write_image16(mask_destination, t, gid);
    halation_contrast_run(source, size, gid, low, high, t);
    halation_blur_uncurve(t, b, true, slope, curved, filtered);
    halation_blur_curve(t, next_slope, next_curved);
    write_image16(destination, t, gid);
}
