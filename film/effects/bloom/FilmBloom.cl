// Bloom: the emitted light weighted by the edge mask, blurred widely, and added over the
// full-resolution picture under a brightness mask, an impact and a saturation.

__kernel void kernel_glowMaskBlender(texture2d_r blured, texture2d_w destination,
                                     texture2d_r mask) {
    MVNT_TEXEL_OR_RETURN(texel, get_texture_dim(destination));
    const float4 c = sampled_color(blured, texel.size, texel.gid);
    const float4 m = sampled_color(mask, texel.size, texel.gid);
    write_image(destination, (float4)(c.xyz * fmax(m.x, m.y), c.w), texel.gid);
}

// The bilinear taps of a run of texels from a texture of size `ts` for a destination of `size`,
// found once for every texture of that size: resampled_run's arithmetic (sampled_run's reads
// where the sizes agree).
typedef struct {
    bool same;
    int row0;
    int row1;
    float py;
    int col0[MVNT_RUN];
    int col1[MVNT_RUN];
    float px[MVNT_RUN];
} GlowTaps;

static inline GlowTaps glow_taps(int2 ts, int2 size, int x0, int y) {
    GlowTaps taps;
    taps.same = ts.x == size.x && ts.y == size.y;
    if (taps.same) {
        taps.row0 = y;
        for (int i = 0; i < MVNT_RUN; ++i) {
            taps.col0[i] = min(x0 + i, size.x - 1);
        }
        return taps;
    }
    // The product and the offset stay apart, as in resampled_run.
    float fy = texel_axis_coord(y, size.y) * (float)(ts.y - 1);
    fy -= 0.1f;
    const float v = run_floor(fy);
    taps.py = fy - v;
    taps.row0 = clamp((int)v, 0, ts.y - 1);
    taps.row1 = clamp((int)v + 1, 0, ts.y - 1);
    for (int i = 0; i < MVNT_RUN; ++i) {
        float fx = texel_axis_coord(min(x0 + i, size.x - 1), size.x) * (float)(ts.x - 1);
        fx -= 0.1f;
        const float u = run_floor(fx);
        taps.px[i] = fx - u;
        taps.col0[i] = clamp((int)u, 0, ts.x - 1);
        taps.col1[i] = clamp((int)u + 1, 0, ts.x - 1);
    }
    return taps;
}

static inline __attribute__((always_inline)) void
glow_taps_read(texture2d_r t, const GlowTaps* taps, int format, float4* c) {
    if (taps->same) {
        for (int i = 0; i < MVNT_RUN; ++i) {
            c[i] = read_image_as(t, (int2)(taps->col0[i], taps->row0), format);
        }
        return;
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        const float4 q11 = read_image_as(t, (int2)(taps->col0[i], taps->row0), format);
        const float4 q21 = read_image_as(t, (int2)(taps->col1[i], taps->row0), format);
        const float4 q12 = read_image_as(t, (int2)(taps->col0[i], taps->row1), format);
        const float4 q22 = read_image_as(t, (int2)(taps->col1[i], taps->row1), format);
        c[i] = mix(mix(q11, q21, taps->px[i]), mix(q12, q22, taps->px[i]), taps->py);
    }
}

// The run through its taps, the texture's format tested once for all of them: the half-float
// working textures were read through a test of the format per read.
static inline void glow_tapped_run(texture2d_r t, const GlowTaps* taps, float4* c) {
    const int format = get_texture_format(t);
    if (format == MVNT_TEXTURE_RGBA16F) {
        glow_taps_read(t, taps, MVNT_TEXTURE_RGBA16F, c);
    } else if (format == MVNT_TEXTURE_RGBA32F) {
        glow_taps_read(t, taps, MVNT_TEXTURE_RGBA32F, c);
    } else {
        glow_taps_read(t, taps, format, c);
    }
}

// The glow a run of texels gains over the source, before any picture it is added to.
static inline void glow_run(texture2d_r blured, texture2d_r source, texture2d_r mask, int2 size,
                            int2 start, float lights_mask_level, float impact, float saturation,
                            texture2d_r overscan_mask, float4* s, float4* out) {
    float4 g[MVNT_RUN];
    float4 m[MVNT_RUN];
    sampled_run(source, size, start.x, start.y, s);
    const int2 working = get_texture_dim(blured);
    const GlowTaps taps = glow_taps(working, size, start.x, start.y);
    glow_tapped_run(blured, &taps, g);
    const int2 mask_size = get_texture_dim(mask);
    if (mask_size.x == working.x && mask_size.y == working.y) {
        glow_tapped_run(mask, &taps, m);
    } else {
        const GlowTaps own = glow_taps(mask_size, size, start.x, start.y);
        glow_tapped_run(mask, &own, m);
    }
    float4 gate[MVNT_RUN];
    const bool gated = overscan_run(overscan_mask, size, start.x, start.y, gate);
    // The run's eight powers in one vector.
    float lumas[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        lumas[i] = lum(s[i].xyz);
    }
    float luma_masks[MVNT_RUN];
    vstore8(
        clamp(1.0f - lights_mask_level * run_pow(vload8(0, lumas), (float8)(0.25f)), 0.0f, 1.0f), 0,
        luma_masks);
    for (int i = 0; i < MVNT_RUN; ++i) {
        const float mask_opacity = clamp(fmax(m[i].x, m[i].y), 0.0f, 1.0f);
        const float luma_mask = luma_masks[i];
        float4 glow = fmax(g[i] * (mask_opacity * luma_mask), g[i]);
        if (gated) {
            glow *= gate[i];
        }
        float4 r = s[i] + glow;
        r = s[i] + (fmax(s[i], r) - s[i]) * luma_mask;
        r = s[i] + (r - s[i]) * impact;
        r = clamp(r - s[i], 0.0f, 1.0f);
        const float y = lum(r.xyz);
        r.xyz = y + (r.xyz - y) * saturation;
        out[i] = r;
    }
}

// Full resolution, a run of texels per work-item (gpu/framework/shaders/lib/texel_runs.cl).
// Mode 0 adds the glow to the source, 1 draws it alone (the mask view), 2 adds it to the base
// picture (the halated one); the other modes never read the base.
__kernel void kernel_glowBlender(texture2d_r blured, texture2d_w destination, texture2d_r source,
                                 texture2d_r mask, uint mode, float lights_mask_level, float impact,
                                 float saturation, texture2d_r overscan_mask, texture2d_r base) {
    MVNT_RUN_OR_RETURN(size, start, MVNT_RUN, destination);
    float4 s[MVNT_RUN];
    float4 out[MVNT_RUN];
    glow_run(blured, source, mask, size, start, lights_mask_level, impact, saturation,
             overscan_mask, s, out);
    float4 b[MVNT_RUN];
    if (mode == 2) {
        const GlowTaps taps = glow_taps(get_texture_dim(base), size, start.x, start.y);
        glow_tapped_run(base, &taps, b);
    }
    for (int i = 0; i < MVNT_RUN; ++i) {
        if (mode == 0) {
            out[i] += s[i];
        } else if (mode == 2) {
            // Rounded as the half-float glow layer of a mask view holds it: both forms give one
            // picture, bit for bit.
            out[i] = b[i] + half_rounded(out[i]);
        }
        out[i].w = s[i].w;
    }
    write_run(destination, size, start.x, start.y, out);
}

// The run forms of the bloom (here and in FilmBloomEmitter.cl): sixteen texels per work-item,
// read and written four at a time (texel k of a quad in components 4k .. 4k + 3), each luma
// lum()'s own, so that they give the pictures of the forms they stand in for.
// Four texels of a row as sampled_color reads them for a destination of `size`: one vector load
// where the sizes agree and the four lie inside the row.
static inline __attribute__((always_inline)) float16 glow_read4(texture2d_r t, int2 size, int x,
                                                                int y) {
    const int2 ts = get_texture_dim(t);
    if (ts.x == size.x && ts.y == size.y && x + 4 <= size.x) {
        return read_texels4_as(t, (int2)(x, y), get_texture_format(t));
    }
    return texels16_sampled_quad(t, size, x, y);
}

// Each texel's colour times its own factor, alpha kept.
static inline float16 glow_scaled4(float16 q, float4 factor) {
    const float16 scaled = q * factor.s0000111122223333;
    return (float16)(scaled.s012, q.s3, scaled.s456, q.s7, scaled.s89a, q.sb, scaled.scde, q.sf);
}

static inline float16 glow_as_held4(float16 q, uint half_texels) {
    if (half_texels == 0) {
        return q;
    }
    ushort held[16];
    vstore_half16_rte(q, 0, (__private half*)held);
    return vload_half16(0, (__private const half*)held);
}

// The bilinear taps of a run of sixteen texels from a texture of size ts for a destination of
// `size`, as glow_taps finds them (the texture's own texels where the sizes agree).
typedef struct {
    bool same;
    int y0;
    float py;
    int16 i0;
    float16 px;
} GlowRunTaps;

static inline GlowRunTaps glow_run_taps(int2 ts, int2 size, int x0, int y) {
    // The product and the offset round apart, as in glow_taps.
#pragma OPENCL FP_CONTRACT OFF
    GlowRunTaps taps;
    taps.same = ts.x == size.x && ts.y == size.y;
    taps.y0 = y;
    if (taps.same) {
        return taps;
    }
    // Past the right edge the last texel stands in, as in glow_taps.
    const float16 gx = convert_float16(
        min((int16)(x0) + (int16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
            (int16)(size.x - 1)));
    const float16 cx = bilinear_axis16(gx, size.x) * (float)(ts.x - 1) - 0.1f;
    const float16 u = floor(cx);
    taps.px = cx - u;
    taps.i0 = convert_int16(u);
    const float cy = texel_axis_coord(y, size.y) * (float)(ts.y - 1) - 0.1f;
    const float v = run_floor(cy);
    taps.py = cy - v;
    taps.y0 = (int)v;
    return taps;
}

// Quad q of the run through its taps.
static inline __attribute__((always_inline)) float16
glow_run_quad_as(texture2d_r t, const GlowRunTaps* taps, int x0, int q, int format) {
    const int x = x0 + 4 * q;
    if (taps->same) {
        const int w = get_texture_width(t);
        if (x + 4 <= w) {
            return read_texels4_as(t, (int2)(x, taps->y0), format);
        }
        return (float16)(read_image_as(t, (int2)(x, taps->y0), format),
                         read_image_as(t, (int2)(min(x + 1, w - 1), taps->y0), format),
                         read_image_as(t, (int2)(min(x + 2, w - 1), taps->y0), format),
                         read_image_as(t, (int2)(min(x + 3, w - 1), taps->y0), format));
    }
    const int4 i0 = q == 0   ? taps->i0.s0123
                    : q == 1 ? taps->i0.s4567
                    : q == 2 ? taps->i0.s89ab
                             : taps->i0.scdef;
    const float4 px = q == 0   ? taps->px.s0123
                      : q == 1 ? taps->px.s4567
                      : q == 2 ? taps->px.s89ab
                               : taps->px.scdef;
    if (bilinear_pairs_inside(t, i0.s0, i0.s3, format)) {
        return bilinear_pairs4(t, i0, taps->y0, px, taps->py, format);
    }
    return bilinear_texels4(t, i0, i0 + 1, taps->y0, px, taps->py, format);
}

// The texture's format tested once per quad.
static inline float16 glow_run_quad(texture2d_r t, const GlowRunTaps* taps, int x0, int q) {
    const int format = get_texture_format(t);
    if (format == MVNT_TEXTURE_RGBA16F) {
        return glow_run_quad_as(t, taps, x0, q, MVNT_TEXTURE_RGBA16F);
    }
    if (format == MVNT_TEXTURE_RGBA32F) {
        return glow_run_quad_as(t, taps, x0, q, MVNT_TEXTURE_RGBA32F);
    }
    return glow_run_quad_as(t, taps, x0, q, format);
}

static inline float4 glow_lumas4(float16 q) {
    return (float4)(lum(q.s012), lum(q.s456), lum(q.s89a), lum(q.scde));
}

// kernel_glowBlender with sixteen texels per work-item; `glow_held`: the blurred glow is the
// plane a half-float texture of the destination's size was resampled from.
__kernel void kernel_glow_blend_runs(texture2d_r blured, texture2d_w destination,
                                     texture2d_r source, texture2d_r mask, uint mode,
                                     float lights_mask_level, float impact, float saturation,
                                     texture2d_r overscan_mask, texture2d_r base, uint glow_held) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, 16, destination);
    const GlowRunTaps source_taps = glow_run_taps(get_texture_dim(source), size, x0, y);
    const GlowRunTaps glow_taps = glow_run_taps(get_texture_dim(blured), size, x0, y);
    const GlowRunTaps mask_taps = glow_run_taps(get_texture_dim(mask), size, x0, y);
    const int2 gate_size = get_texture_dim(overscan_mask);
    const bool gated = gate_size.x > 1 && gate_size.y > 1;
    const GlowRunTaps gate_taps = glow_run_taps(gate_size, size, x0, y);
    const GlowRunTaps base_taps = glow_run_taps(get_texture_dim(base), size, x0, y);
    for (int half_run = 0; half_run < 2 && x0 + 8 * half_run < size.x; ++half_run) {
        const int q0 = 2 * half_run;
        const float16 s0 = glow_run_quad(source, &source_taps, x0, q0);
        const float16 s1 = glow_run_quad(source, &source_taps, x0, q0 + 1);
        // Eight powers in one vector, as the eight-texel form takes them.
        const float8 luma_masks =
            clamp(1.0f - lights_mask_level *
                             run_pow((float8)(glow_lumas4(s0), glow_lumas4(s1)), (float8)(0.25f)),
                  0.0f, 1.0f);
        for (int k = 0; k < 2; ++k) {
            const int q = q0 + k;
            if (x0 + 4 * q >= size.x) {
                break;
            }
            const float16 s = k == 0 ? s0 : s1;
            const float4 luma_mask = k == 0 ? luma_masks.lo : luma_masks.hi;
            // A reduced plane in place of its half-float expansion is rounded as that holds it.
            const float16 g = glow_as_held4(glow_run_quad(blured, &glow_taps, x0, q), glow_held);
            const float16 m = glow_run_quad(mask, &mask_taps, x0, q);
            const float4 opacity = clamp(fmax(m.s048c, m.s159d), 0.0f, 1.0f);
            float16 glow = fmax(g * (opacity * luma_mask).s0000111122223333, g);
            if (gated) {
                glow *= glow_run_quad(overscan_mask, &gate_taps, x0, q);
            }
            const float16 lm = luma_mask.s0000111122223333;
            float16 r = s + glow;
            r = s + (fmax(s, r) - s) * lm;
            r = s + (r - s) * impact;
            r = clamp(r - s, 0.0f, 1.0f);
            const float16 l = glow_lumas4(r).s0000111122223333;
            const float16 tinted = l + (r - l) * saturation;
            float16 out = (float16)(tinted.s012, r.s3, tinted.s456, r.s7, tinted.s89a, r.sb,
                                    tinted.scde, r.sf);
            if (mode == 0) {
                out += s;
            } else if (mode == 2) {
                // Rounded as the half-float glow layer of a mask view holds it.
                out = glow_run_quad(base, &base_taps, x0, q) + glow_as_held4(out, 1u);
            }
            out = (float16)(out.s012, s.s3, out.s456, s.s7, out.s89a, s.sb, out.scde, s.sf);
            write_texels4(destination, out, (int2)(x0 + 4 * q, y));
        }
    }
}
