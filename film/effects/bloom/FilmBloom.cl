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

// The glow a run of texels gains over the source, before any picture it is added to.
static inline void glow_run(texture2d_r blured, texture2d_r source, texture2d_r mask, int2 size,
                            int2 start, float lights_mask_level, float impact, float saturation,
                            texture2d_r overscan_mask, float4* s, float4* out) {
    float4 g[MVNT_RUN];
    float4 m[MVNT_RUN];
    sampled_run(source, size, start.x, start.y, s);
    resampled_run(blured, size, start.x, start.y, g);
    resampled_run(mask, size, start.x, start.y, m);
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
        sampled_run(base, size, start.x, start.y, b);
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
