// Film normalize: swaps the transfer curve between Rec.709 and sRGB per component, without
// clamping (values above 1 follow the power branches). Alpha is kept.

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), so each
// curve is one vector power per channel for all sixteen.
#define NORMALIZE_TEXELS 16

// Below this bound (and not NaN) every base the curves meet is normal and every power in range,
// so the powers skip their own tests.
#define NORMALIZE_TESTED_BOUND 1.0e10f

// Lanes off the curve give the power a base of 1. tested: the caller has checked the input
// against NORMALIZE_TESTED_BOUND.
static inline __attribute__((always_inline)) float16 normalize_power(int16 curved, float16 base,
                                                                     float p, bool tested) {
    const float16 b = select((float16)(1.0f), base, curved);
    return tested ? mvnt_pow_normal(b, (float16)(p)) : mvnt_pow(b, (float16)(p));
}

static inline float16 normalize_rec709_encode(float16 c, bool tested) {
    const int16 curved = !(c < 0.018f);
    return select(4.5f * c, 1.099f * normalize_power(curved, c, 0.45f, tested) - 0.099f, curved);
}

static inline float16 normalize_rec709_decode(float16 c, bool tested) {
    const int16 curved = !(c < 0.081f);
    return select(c / 4.5f, normalize_power(curved, (c + 0.099f) / 1.099f, 1.0f / 0.45f, tested),
                  curved);
}

static inline float16 normalize_srgb_decode(float16 c, bool tested) {
    const int16 curved = !(c <= 0.04045f);
    return select(c / 12.92f,
                  normalize_power(curved, (c + 0.055f) / 1.055f, kVEX_RGB2SRGB_Gamma, tested),
                  curved);
}

static inline float16 normalize_srgb_encode(float16 c, bool tested) {
    const int16 curved = !(c <= 0.0031308f);
    return select(12.92f * c,
                  1.055f * normalize_power(curved, c, 1.0f / kVEX_RGB2SRGB_Gamma, tested) - 0.055f,
                  curved);
}

static inline __attribute__((always_inline)) Texels16 normalize_texels(Texels16 t, uint direction,
                                                                       bool tested) {
    if (direction != 0) {
        t.x = normalize_srgb_decode(normalize_rec709_encode(t.x, tested), tested);
        t.y = normalize_srgb_decode(normalize_rec709_encode(t.y, tested), tested);
        t.z = normalize_srgb_decode(normalize_rec709_encode(t.z, tested), tested);
    } else {
        t.x = normalize_srgb_encode(normalize_rec709_decode(t.x, tested), tested);
        t.y = normalize_srgb_encode(normalize_rec709_decode(t.y, tested), tested);
        t.z = normalize_srgb_encode(normalize_rec709_decode(t.z, tested), tested);
    }
    return t;
}

// direction 0: Rec.709-encoded to sRGB-encoded; otherwise sRGB-encoded to Rec.709-encoded.
__kernel void kernel_morvanta_clut_normalize(texture2d_r inTexture, texture2d_w outTexture,
                                             uint direction) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, NORMALIZE_TEXELS, outTexture);
    const Texels16Run run = texels16_run(inTexture, outTexture, size, x0, y);
    Texels16 t = texels16_read(inTexture, size, x0, y, run);
    const float bound = NORMALIZE_TESTED_BOUND;
    if (mvnt_all(t.x < bound && t.y < bound && t.z < bound)) {
        t = normalize_texels(t, direction, true);
    } else {
        t = normalize_texels(t, direction, false);
    }
    texels16_write(outTexture, t, size, x0, y, run);
}
