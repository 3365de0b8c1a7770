// Noise and tone-weight functions of the grain kernels, with the Gaussian tone bands that the
// colour head and the film compression share.

// Overlay blend per channel, clipped to [0, 1].
static inline float3 blendOverlay(float3 base, float3 blend) {
    const float3 low = 2.0f * base * blend;
    const float3 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, base <= (float3)(0.5f)), 0.0f, 1.0f);
}

// a + (b - a) x for any x: OpenCL's mix is undefined outside [0, 1], and the tone weights reach 2.
static inline float3 grain_mix(float3 a, float3 b, float x) {
    return a + (b - a) * x;
}

static inline float geforce_pow2(float x) {
    return x * x;
}

static inline float op_pow(float x) {
    return x * x;
}

// The weight of the tone band centred on `mu`.
static inline float get_grain_opacity(float luma, float mu) {
    const float d = (luma - mu) / 0.2f;
    return mvnt_exp(-0.5f * d * d);
}

static inline float get_split_opacity(float luma, float mu, float point) {
    const float d = (luma - mu) / point;
    return mvnt_exp(-0.5f * d * d);
}

static inline float get_split_compression(float luma, float mu, float point) {
    const float d = (luma - mu) / point;
    return mvnt_exp(-0.5f * d * d);
}

static inline float4 grad4(float j, float4 ip) {
#pragma OPENCL FP_CONTRACT OFF
    float4 p;
    p.xyz = floor(fracf(j * ip.xyz) * 7.0f) * ip.z - 1.0f;
    p.w = 1.5f - (fabs(p.x) + fabs(p.y) + fabs(p.z));
    return p;
}

// A pseudo-random vector that depends only on t and v: equal colours get equal values.
static inline float4 snoise(float t, float4 v) {
    // Its values feed the grain hashes, so every device must round it alike: no fused products.
#pragma OPENCL FP_CONTRACT OFF
    const float r = random(v);
    const float4 w = (float4)(r) + (t - r) * t * v;
    const float s = random(w);
    return grad4(0.5f, (float4)(s));
}

// A 32-bit integer mixer whose every output bit depends on every input bit: lattice points a few
// ulps apart (neighbouring cells) must get unrelated values. Integer arithmetic only, so every
// device and CPU variant hashes alike, at a few instructions a value (a transcendental of a large
// argument cost most of a grain field's generation).
static inline uint8 grain_mix32_8(uint8 x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// a / b rounded correctly: the quotient corrected twice by its fused residual.
static inline float8 grain_divide8(float8 a, float b) {
    const float r = 1.0f / b;
    float8 q = a * r;
    q = fma(fma(-q, (float8)(b), a), (float8)(r), q);
    return fma(fma(-q, (float8)(b), a), (float8)(r), q);
}

static inline float fade(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

static inline float8 fade8(float8 t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// One component of a lattice corner's gradient from ten bits of its hash: uniform over [-5, 3)
// in steps of 1/128, exactly, whatever the device contracts.
static inline float8 grain_gradient8(uint8 h, uint shift) {
    return convert_float8((h >> shift) & 0x3ffu) * (1.0f / 128.0f) - 5.0f;
}

// A component of grain_gradient8 in 128ths, -640 to 383: noise summed in them and scaled once
// has the same values to the bit, since each step is exact or commutes with a power of two.
static inline float8 grain_gradient128_8(uint8 h, uint shift) {
    return convert_float8(as_int8((h >> shift) & 0x3ffu) - 640);
}

// Gradient noise on a unit lattice for eight points of one z at once, so that a work-item's hashes
// go eight wide (the device runs work-items one after another, not across lanes). A corner's
// gradient hashes its column and row with the timer, then its layer; u spaces the lattice points
// whose bits are hashed. The scan grain draws a timer per texel, the film grain one per dispatch.
static inline __attribute__((always_inline)) float8 pnoise3D_8t(float8 px, float8 py, float z,
                                                                float8 timer, float u) {
    // The lattice points feed the hashes, which see every bit: no fused products.
#pragma OPENCL FP_CONTRACT OFF
    const float8 pix = u * floor(px) + u * 0.5f;
    const float8 piy = u * floor(py) + u * 0.5f;
    const float piz = u * floor(z) + u * 0.5f;
    const float8 fx = px - floor(px);
    const float8 fy = py - floor(py);
    const float fz = z - floor(z);
    const uint8 t = as_uint8(timer);
    float8 n[2][2][2];
    for (int cx = 0; cx < 2; ++cx) {
        for (int cy = 0; cy < 2; ++cy) {
            const uint8 row = grain_mix32_8(as_uint8(piy + u * (float)cy) ^ t);
            const uint8 h = grain_mix32_8(as_uint8(pix + u * (float)cx) ^ row);
            for (int cz = 0; cz < 2; ++cz) {
                const uint8 g = grain_mix32_8(h ^ (uint8)(as_uint(piz + u * (float)cz)));
                n[cx][cy][cz] = grain_gradient8(g, 22) * (fx - (float)cx) +
                                grain_gradient8(g, 12) * (fy - (float)cy) +
                                grain_gradient8(g, 2) * (fz - (float)cz);
            }
        }
    }
    const float8 ux = fade8(fx);
    const float8 uy = fade8(fy);
    const float uz = fade(fz);
    const float8 y0 = mix(mix(n[0][0][0], n[1][0][0], ux), mix(n[0][1][0], n[1][1][0], ux), uy);
    const float8 y1 = mix(mix(n[0][0][1], n[1][0][1], ux), mix(n[0][1][1], n[1][1][1], ux), uy);
    return mix(y0, y1, uz);
}

static inline float8 pnoise3D_8(float8 px, float8 py, float z, float timer, float u) {
    return pnoise3D_8t(px, py, z, (float8)(timer), u);
}

// Turns normalised coordinates about the frame centre in square units.
static inline float2 coord_rot(float2 tc, float angle, float width, float height) {
    // The turned coordinates pick the lattice cells the hashes see: no fused products.
#pragma OPENCL FP_CONTRACT OFF
    const float a = width / height;
    const float x = 2.0f * tc.x - 1.0f;
    const float y = 2.0f * tc.y - 1.0f;
    const float rx = x * a * cos(angle) - y * sin(angle);
    const float ry = y * cos(angle) + x * a * sin(angle);
    return (float2)(rx / a * 0.5f + 0.5f, ry * 0.5f + 0.5f);
}

// coord_rot8 with the angles' sines s and cosines c given.
static inline void coord_rot8_by(float8 tx, float ty, float8 s, float8 c, float width, float height,
                                 float2 m, float8* out_x, float8* out_y) {
#pragma OPENCL FP_CONTRACT OFF
    const float a = width / height;
    const float8 x = 2.0f * tx - 1.0f;
    const float y = 2.0f * ty - 1.0f;
    const float8 rx = x * a * c - y * s;
    const float8 ry = y * c + x * a * s;
    const float8 qx = rx / a * 0.5f + 0.5f;
    const float8 qy = ry * 0.5f + 0.5f;
    *out_x = qx * m.x;
    *out_y = qy * m.y;
}

// coord_rot for eight points of one row, each turned by its own angle, times the cell counts m.
static inline void coord_rot8(float8 tx, float ty, float8 angle, float width, float height,
                              float2 m, float8* out_x, float8* out_y) {
    coord_rot8_by(tx, ty, sin(angle), cos(angle), width, height, m, out_x, out_y);
}

// The grained colour of c for grain values g (centred on 0.5), weighted by tone band.
static inline float3 grain_tone_overlay(float3 c, float3 g, float amount, float shadows,
                                        float midtones, float highlights) {
    const float luma = dot(c, kVEX_Y_YUV_factor);
    const float ws = get_grain_opacity(luma, 0.0f);
    const float wm = get_grain_opacity(luma, 0.5f);
    const float wh = get_grain_opacity(luma, 1.0f);
    float3 rgb = c;
    const float3 lifted = pow_defined(rgb, (float3)(0.8f));
    rgb = grain_mix(rgb, blendOverlay(lifted, g), shadows * amount * ws * 2.0f);
    rgb = grain_mix(rgb, blendOverlay(rgb, g), midtones * amount * wm);
    rgb = grain_mix(rgb, blendOverlay(rgb - 0.2f, g), highlights * amount * wh * 2.0f);
    return rgb;
}

static inline float8 blendOverlay8(float8 base, float8 blend) {
    const float8 low = 2.0f * base * blend;
    const float8 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, base <= (float8)(0.5f)), 0.0f, 1.0f);
}

static inline float8 get_grain_opacity8(float8 luma, float mu) {
    const float8 d = (luma - mu) / 0.2f;
    return mvnt_exp(-0.5f * d * d);
}

// 2^(u v + w) with the rounding of u v folded back in (the exp2 of mvnt_pow_normal and
// mvnt_exp16), for sixteen lanes whose exponent stays below 124 in magnitude.
static inline __attribute__((always_inline)) float16 grain_exp2_fma16(float16 u, float16 v,
                                                                      float16 w) {
    const int16 n = mvnt_round16(fma(u, v, w));
    const float16 p = mvnt_exp2_fraction(fma(u, v, -convert_float16(n)) + w);
    return as_float16(as_int16(p) + (n << 23));
}

// The exponent of the tone band weight centred on mu, and its part for the low half of log2(e)
// (split as mvnt_exp splits it). Below -85 the weight is taken as 0.
static inline void grain_band_exponent8(float8 luma, float mu, float8* a, float8* low) {
    const float8 d = (luma - mu) / 0.2f;
    *a = fmax(-0.5f * d * d, -85.0f);
    *low = *a * 1.92596303e-8f;
}

// The overlay of one channel, given its lifted value and the three weights.
static inline float8 grain_overlay_channel8(float8 x, float8 lifted, float8 grain, float8 ws,
                                            float8 wm, float8 wh) {
    x = x + (blendOverlay8(lifted, grain) - x) * ws;
    x = x + (blendOverlay8(x, grain) - x) * wm;
    return x + (blendOverlay8(x - 0.2f, grain) - x) * wh;
}

// grain_tone_overlay for eight colours given as planes, in place; g holds the grain values.
// The x^0.8 lifts and the three weights are 48 exponentials, taken as three polynomial exp2 of
// sixteen lanes (the built-in log2 and exp2 go lane by lane on CPU devices); colours that are not
// finite take the built-ins.
static inline void grain_tone_overlay8(float8* r, float8* g, float8* b, float8 gr, float8 gg,
                                       float8 gb, float amount, float shadows, float midtones,
                                       float highlights) {
    const float8 luma =
        *r * kVEX_Y_YUV_factor.x + *g * kVEX_Y_YUV_factor.y + *b * kVEX_Y_YUV_factor.z;
    float8 lr, lg, lb, ws, wm, wh;
    if (mvnt_all(fabs(*r) < INFINITY && fabs(*g) < INFINITY && fabs(*b) < INFINITY)) {
        // Bases below the smallest normal lift to below 1e-30: taken as 0.
        const float16 xrg = (float16)(fmax(*r, FLT_MIN), fmax(*g, FLT_MIN));
        const float16 xbb = (float16)(fmax(*b, FLT_MIN), fmax(*b, FLT_MIN));
        float16 erg, ebb;
        const float16 yrg = 0.8f * mvnt_log2_mantissa(xrg, &erg);
        const float8 yb = 0.8f * mvnt_log2_mantissa(xbb, &ebb).lo;
        float8 as, ls, am, lm, ah, lh;
        grain_band_exponent8(luma, 0.0f, &as, &ls);
        grain_band_exponent8(luma, 0.5f, &am, &lm);
        grain_band_exponent8(luma, 1.0f, &ah, &lh);
        const float16 log2e = (float16)(1.44269502f);
        const float16 prg = grain_exp2_fma16((float16)(0.8f), erg, yrg);
        const float16 pbs = grain_exp2_fma16((float16)((float8)(0.8f), as),
                                             (float16)(ebb.lo, log2e.lo), (float16)(yb, ls));
        const float16 pmh = grain_exp2_fma16((float16)(am, ah), log2e, (float16)(lm, lh));
        lr = select(prg.lo, 0.0f, *r < FLT_MIN);
        lg = select(prg.hi, 0.0f, *g < FLT_MIN);
        lb = select(pbs.lo, 0.0f, *b < FLT_MIN);
        ws = select(pbs.hi, 0.0f, as <= -85.0f);
        wm = select(pmh.lo, 0.0f, am <= -85.0f);
        wh = select(pmh.hi, 0.0f, ah <= -85.0f);
    } else {
        lr = run_pow(*r, (float8)(0.8f));
        lg = run_pow(*g, (float8)(0.8f));
        lb = run_pow(*b, (float8)(0.8f));
        ws = get_grain_opacity8(luma, 0.0f);
        wm = get_grain_opacity8(luma, 0.5f);
        wh = get_grain_opacity8(luma, 1.0f);
    }
    ws = shadows * amount * ws * 2.0f;
    wm = midtones * amount * wm;
    wh = highlights * amount * wh * 2.0f;
    *r = grain_overlay_channel8(*r, lr, gr, ws, wm, wh);
    *g = grain_overlay_channel8(*g, lg, gg, ws, wm, wh);
    *b = grain_overlay_channel8(*b, lb, gb, ws, wm, wh);
}

static inline float16 blendOverlay16(float16 base, float16 blend) {
    const float16 low = 2.0f * base * blend;
    const float16 high = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(select(high, low, base <= (float16)(0.5f)), 0.0f, 1.0f);
}

static inline float16 grain_overlay_channel16(float16 x, float16 lifted, float16 grain, float16 ws,
                                              float16 wm, float16 wh) {
    x = x + (blendOverlay16(lifted, grain) - x) * ws;
    x = x + (blendOverlay16(x, grain) - x) * wm;
    return x + (blendOverlay16(x - 0.2f, grain) - x) * wh;
}

// grain_band_exponent8 for sixteen lanes (by a product in place of the quotient, within its
// rounding), then the band weight itself.
static inline float16 grain_band_weight16(float16 luma, float mu) {
    const float16 d = (luma - mu) * 5.0f;
    const float16 a = fmax(-0.5f * d * d, -85.0f);
    const float16 w = grain_exp2_fma16(a, (float16)(1.44269502f), a * 1.92596303e-8f);
    return select(w, 0.0f, a <= -85.0f);
}

// The x^0.8 lift of grain_tone_overlay8, for sixteen finite lanes.
static inline float16 grain_lift16(float16 x) {
    float16 e;
    const float16 y = 0.8f * mvnt_log2_mantissa(fmax(x, FLT_MIN), &e);
    return select(grain_exp2_fma16((float16)(0.8f), e, y), 0.0f, x < FLT_MIN);
}

// grain_tone_overlay8 for sixteen colours, lane by lane the same arithmetic but for the band
// weights' product; colours that are not finite take grain_tone_overlay8 eight lanes at a time.
static inline void grain_tone_overlay16(float16* r, float16* g, float16* b, float16 gr, float16 gg,
                                        float16 gb, float amount, float shadows, float midtones,
                                        float highlights) {
    if (!mvnt_all(fabs(*r) < INFINITY && fabs(*g) < INFINITY && fabs(*b) < INFINITY)) {
        float8 r8[2] = {r->lo, r->hi};
        float8 g8[2] = {g->lo, g->hi};
        float8 b8[2] = {b->lo, b->hi};
        grain_tone_overlay8(&r8[0], &g8[0], &b8[0], gr.lo, gg.lo, gb.lo, amount, shadows, midtones,
                            highlights);
        grain_tone_overlay8(&r8[1], &g8[1], &b8[1], gr.hi, gg.hi, gb.hi, amount, shadows, midtones,
                            highlights);
        *r = (float16)(r8[0], r8[1]);
        *g = (float16)(g8[0], g8[1]);
        *b = (float16)(b8[0], b8[1]);
        return;
    }
    const float16 luma =
        *r * kVEX_Y_YUV_factor.x + *g * kVEX_Y_YUV_factor.y + *b * kVEX_Y_YUV_factor.z;
    const float16 ws = shadows * amount * grain_band_weight16(luma, 0.0f) * 2.0f;
    const float16 wm = midtones * amount * grain_band_weight16(luma, 0.5f);
    const float16 wh = highlights * amount * grain_band_weight16(luma, 1.0f) * 2.0f;
    *r = grain_overlay_channel16(*r, grain_lift16(*r), gr, ws, wm, wh);
    *g = grain_overlay_channel16(*g, grain_lift16(*g), gg, ws, wm, wh);
    *b = grain_overlay_channel16(*b, grain_lift16(*b), gb, ws, wm, wh);
}
