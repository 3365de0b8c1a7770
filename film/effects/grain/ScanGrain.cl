// Scan grain: noise computed on the frame's pixel grid, its phase taken from each pixel's colour,
// overlaid tone by tone and averaged with the picture. Alpha becomes 1.

// Half of the grained colour over the picture of alpha a, as blend's normal mode at opacity 0.5
// gives it.
static inline float8 scan_grain_half_blend(float8 base, float8 a, float8 grained) {
    const float8 alpha = 0.5f + a * 0.5f;
    const float8 mixed =
        (grained * 0.5f + base * a * 0.5f) / select(alpha, alpha + 1.0f, alpha <= 0.0f);
    return base + (clamp(mixed, 0.0f, 1.0f) - base);
}

// The frame positions of eight texels of a row from origin: the frame's texel offset + x * step
// over its last texel. The hashes see every bit, so nothing is fused and the quotient is the
// correctly rounded one; a whole frame (offset 0, step 1) divides the texel's own index.
static inline float8 scan_grain_place8(int origin, float offset, float step, float last) {
#pragma OPENCL FP_CONTRACT OFF
    const float8 x = convert_float8((int8)(origin) + (int8)(0, 1, 2, 3, 4, 5, 6, 7));
    return grain_divide8(offset + x * step, last);
}

// Eight texels of a row per work-item (the host divides the width by eight). After the stated
// arguments the host passes what depends only on them and the place in the frame: the frame's
// last texel (at least 1), the lattice spacing (cluster_size / 256), the frame's texel that the
// destination's first stands at, the frame's texels per destination texel, the frame's extent.
__kernel void kernel_scan_grain(texture2d_r inTexture, texture2d_w outTexture, float scale,
                                float amount, float shadows, float midtones, float highlights,
                                float cluster_size, uint colored, float color, float rotation,
                                float _timer, float2 last, float u, float2 offset, float2 step,
                                float2 frame) {
    MVNT_RUN_OR_RETURN(size, origin, MVNT_RUN, outTexture);
    float4 c[MVNT_RUN];
    sampled_run(inTexture, size, origin.x, origin.y, c);
    float lanes[4][MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
        lanes[0][i] = c[i].x;
        lanes[1][i] = c[i].y;
        lanes[2][i] = c[i].z;
        lanes[3][i] = c[i].w;
    }
    const float8 r = vload8(0, lanes[0]);
    const float8 g = vload8(0, lanes[1]);
    const float8 b = vload8(0, lanes[2]);
    const float8 a = vload8(0, lanes[3]);

    // The phase stays texel by texel: it feeds the hashes, and only the scalar form keeps every
    // bit of it as the compiler's unsafe-math folding of snoise leaves it. Unfused, so that every
    // device rounds it alike.
    float phase[MVNT_RUN];
    for (int i = 0; i < MVNT_RUN; ++i) {
#pragma OPENCL FP_CONTRACT OFF
        // The colour in steps of 1/1024: its hash must not see the last bits, in which the
        // chain before it differs from one device to another.
        const float4 s = snoise(_timer, convert_float4(convert_int4_sat_rte(c[i] * 1024.0f)));
        phase[i] = 0.01f * _timer + 0.99f * (s.x + s.y + s.z + s.w) / 4.0f;
    }
    const float8 t = vload8(0, phase);

    const float8 qx = scan_grain_place8(origin.x, offset.x, step.x, last.x);
    const float qy = scan_grain_place8(origin.y, offset.y, step.y, last.y).s0;
    const float w = frame.x;
    const float h = frame.y;
    // Computed here, not on the host: the hashes need the device's own rounding of the quotient.
    const float2 cells = (float2)(w, h) / scale;

    float8 px;
    float8 py;
    coord_rot8(qx, qy, t + 1.425f, w, h, cells, &px, &py);
    const float8 n = pnoise3D_8t(px, py, 0.0f, t, u);
    float8 ng = n;
    float8 nb = n;
    if (colored != 0) {
        coord_rot8(qx, qy, t + 3.892f, w, h, cells, &px, &py);
        ng = n + (pnoise3D_8t(px, py, 1.0f, t, u) - n) * color;
        coord_rot8(qx, qy, t + 5.835f, w, h, cells, &px, &py);
        nb = n + (pnoise3D_8t(px, py, 2.0f, t, u) - n) * color;
    }
    float8 gr = r;
    float8 gg = g;
    float8 gb = b;
    grain_tone_overlay8(&gr, &gg, &gb, n + 0.5f, ng + 0.5f, nb + 0.5f, amount, shadows, midtones,
                        highlights);
    vstore8(scan_grain_half_blend(r, a, gr), 0, lanes[0]);
    vstore8(scan_grain_half_blend(g, a, gg), 0, lanes[1]);
    vstore8(scan_grain_half_blend(b, a, gb), 0, lanes[2]);
    for (int i = 0; i < MVNT_RUN; ++i) {
        c[i] = (float4)(lanes[0][i], lanes[1][i], lanes[2][i], 1.0f);
    }
    write_run(outTexture, size, origin.x, origin.y, c);
}
