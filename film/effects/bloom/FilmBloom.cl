// Bloom: the emitted light weighted by the edge mask, blurred widely, and added over the
// full-resolution picture under a brightness mask, an impact and a saturation.

__kernel void kernel_glowMaskBlender(texture2d_r blured, texture2d_w destination,
                                     texture2d_r mask) {
    Texel2d texel;
    texel.gid = (int2)(get_global_id(0), get_global_id(1));
    texel.size = get_texture_dim(destination);
    if (!get_texel_boundary(texel)) {
        return;
    }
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
    const int2 size = get_texture_dim(destination);
    const int2 start = run_origin();
    if (start.x >= size.x || start.y >= size.y) {
        return;
    }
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
