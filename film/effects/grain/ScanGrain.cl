// Scan grain: noise computed on the frame's pixel grid, its pattern following each pixel's tone,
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

// Gradient noise on a unit lattice for eight points, one pattern per lane's key: a corner's
// gradient hashes its row with the key, then its column.
static inline float8 scan_grain_layer8(float8 px, float8 py, uint8 key, float u) {
    // The lattice points feed the hashes, which see every bit: no fused products.
#pragma OPENCL FP_CONTRACT OFF
    const float8 pix = u * floor(px) + u * 0.5f;
    const float8 piy = u * floor(py) + u * 0.5f;
    const float8 fx = px - floor(px);
    const float8 fy = py - floor(py);
    float8 n[2][2];
    for (int cy = 0; cy < 2; ++cy) {
        const uint8 row = grain_mix32_8(as_uint8(piy + u * (float)cy) ^ key);
        for (int cx = 0; cx < 2; ++cx) {
            const uint8 g = grain_mix32_8(as_uint8(pix + u * (float)cx) ^ row);
            n[cx][cy] = grain_gradient128_8(g, 22) * (fx - (float)cx) +
                        grain_gradient128_8(g, 12) * (fy - (float)cy);
        }
    }
    const float8 ux = fade8(fx);
    return mix(mix(n[0][0], n[1][0], ux), mix(n[0][1], n[1][1], ux), fade8(fy)) * (1.0f / 128.0f);
}

// The noise at tone z: the patterns of the whole-numbered tones either side, crossfaded at the
// variance of one, so that it changes continuously with the tone and tones a unit apart are
// unrelated.
static inline float8 scan_grain_noise8(float8 px, float8 py, float8 z, uint key, float u) {
    const float8 below = floor(z);
    const float8 w = z - below;
    const uint8 layer = convert_uint8(below) + (uint8)(key);
    const float8 n0 = scan_grain_layer8(px, py, grain_mix32_8(layer), u);
    const float8 n1 = scan_grain_layer8(px, py, grain_mix32_8(layer + 1u), u);
    const float8 v = 1.0f - w;
    return (n0 * v + n1 * w) * rsqrt(v * v + w * w);
}

// coord_rot8 by one angle for the eight points.
static inline void scan_grain_turn8(float8 tx, float ty, float angle, float width, float height,
                                    float2 m, float8* out_x, float8* out_y) {
    coord_rot8_by(tx, ty, (float8)(sin(angle)), (float8)(cos(angle)), width, height, m, out_x,
                  out_y);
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

    // Black and white a little over one unit of tone apart: a view's crop, whose glows differ
    // from the frame's by up to a few hundredths, keeps nearly the frame's grain.
    const float8 z = fmin(fmax(r * 0.36f + g * 0.54f + b * 0.24f, 0.0f), 65536.0f);

    const float8 qx = scan_grain_place8(origin.x, offset.x, step.x, last.x);
    const float qy = scan_grain_place8(origin.y, offset.y, step.y, last.y).s0;
    const float w = frame.x;
    const float h = frame.y;
    // Computed here, not on the host: the hashes need the device's own rounding of the quotient.
    const float2 cells = (float2)(w, h) / scale;
    // One pattern for each colour layer, drawn from the held timer.
    const uint8 keys = grain_mix32_8((uint8)(as_uint(_timer)) + (uint8)(0, 1, 2, 3, 4, 5, 6, 7));

    float8 px;
    float8 py;
    scan_grain_turn8(qx, qy, _timer + 1.425f, w, h, cells, &px, &py);
    const float8 n = scan_grain_noise8(px, py, z, keys.s0, u);
    float8 ng = n;
    float8 nb = n;
    if (colored != 0) {
        scan_grain_turn8(qx, qy, _timer + 3.892f, w, h, cells, &px, &py);
        ng = n + (scan_grain_noise8(px, py, z, keys.s1, u) - n) * color;
        scan_grain_turn8(qx, qy, _timer + 5.835f, w, h, cells, &px, &py);
        nb = n + (scan_grain_noise8(px, py, z, keys.s2, u) - n) * color;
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
