// Film compression: highlights darkened by a power curve and re-expanded to the white point,
// faded in where the image is bright, keeping their colour or only their luminance. Alpha is 1.

// Sixteen texels along x per work-item (the host dispatches a sixteenth of the width), so the
// fade's exponential and the curve's powers are one vector call each for all sixteen, and the
// two blends run on channel vectors.
#define COMPRESSION_TEXELS 16

// Colour16 (channel vectors) comes from ColorUtils.cl.

static inline float16 compression_luma(Colour16 c, float3 weights) {
    return weights.x * c.x + weights.y * c.y + weights.z * c.z;
}

// x^p per lane for x >= 0; a negative value counts as 0 (its power has no real value), and 0^0
// is 1. tested: every base is within [2^-35, 1e10] and |p| <= 3.5, so the power needs no test.
static inline float16 compression_pow(float16 x, float p, bool tested) {
    const int16 positive = !(x <= 0.0f);
    const float16 base = select((float16)(1.0f), x, positive);
    const float16 power =
        tested ? mvnt_pow_normal(base, (float16)(p)) : mvnt_pow(base, (float16)(p));
    return select((float16)(p == 0.0f ? 1.0f : 0.0f), power, positive);
}

static inline int16 compression_base_tested(float16 x) {
    return x <= 0.0f || (x >= 2.9103830e-11f && x <= 1.0e10f);
}

static inline __attribute__((always_inline)) float16 compression_curve(float16 v, float p, float wp,
                                                                       bool tested) {
    return clamp(clamp(v * compression_pow(v, p, tested), 0.0f, 1.0f) / wp, 0.0f, 1.0f);
}

// The lib's setlum(c, l) on channel vectors: c moved to luminance l, then pulled back into
// [0, 1] along the line to that luminance where a channel leaves it.
static inline Colour16 compression_setlum(Colour16 c, float16 l) {
    const float16 shift = l - compression_luma(c, kVEX_Y_YCbCr_factor);
    c.x += shift;
    c.y += shift;
    c.z += shift;
    const float16 lc = compression_luma(c, kVEX_Y_YCbCr_factor);
    const float16 n = fmin(fmin(c.x, c.y), c.z);
    const float16 x = fmax(fmax(c.x, c.y), c.z);
    // A grey has lc == n == x: nothing to pull, and the quotients would be 0 / 0.
    const int16 low = n < 0.0f && lc - n > 0.0f;
    c.x = select(c.x, lc + (c.x - lc) * lc / (lc - n), low);
    c.y = select(c.y, lc + (c.y - lc) * lc / (lc - n), low);
    c.z = select(c.z, lc + (c.z - lc) * lc / (lc - n), low);
    const int16 high = x > 1.0f && x - lc > 0.0f;
    c.x = select(c.x, lc + (c.x - lc) * (1.0f - lc) / (x - lc), high);
    c.y = select(c.y, lc + (c.y - lc) * (1.0f - lc) / (x - lc), high);
    c.z = select(c.z, lc + (c.z - lc) * (1.0f - lc) / (x - lc), high);
    return c;
}

// Per texel: the two blends of the compressed colour k (alpha 1) over the source c with
// opacity l2 (luminosity, then normal), mixed by preserve_saturation, faded in by the bump h.
static inline __attribute__((always_inline)) Texels16
compression_texels(Texels16 t, float highlights_tone, float highlights_threshold, float white_point,
                   float preserve_saturation, bool tested) {
    Colour16 c;
    c.x = t.x;
    c.y = t.y;
    c.z = t.z;
    Colour16 inverse;
    inverse.x = clamp(1.0f - c.x, 0.0f, 1.0f);
    inverse.y = clamp(1.0f - c.y, 0.0f, 1.0f);
    inverse.z = clamp(1.0f - c.z, 0.0f, 1.0f);
    const float16 lum_inverse = compression_luma(inverse, kVEX_Y_YUV_factor);
    const float16 l = 1.0f - 1.5f * lum_inverse * lum_inverse;
    // get_split_compression(l, 1.6 - th^2, 0.4 + th^2), then smoothstep(0, 1, .).
    const float th = highlights_threshold;
    const float16 d = (l - (1.6f - th * th)) / (0.4f + th * th);
    const float16 bump = clamp(mvnt_exp(-0.5f * d * d), 0.0f, 1.0f);
    const float16 h = bump * bump * (3.0f - 2.0f * bump);

    const float wp = white_point == 0.0f ? 0.000001f : white_point;
    const float p = 3.5f * highlights_tone;
    Colour16 k;
    k.x = compression_curve(c.x, p, wp, tested);
    k.y = compression_curve(c.y, p, wp, tested);
    k.z = compression_curve(c.z, p, wp, tested);

    const float16 l2 = compression_luma(c, kVEX_Y_YUV_factor);
    const float16 keep = 1.0f - l2;
    const float16 opacity = clamp(l2, 0.0f, 1.0f);
    const Colour16 lum = compression_setlum(c, compression_luma(k, kVEX_Y_YCbCr_factor));
    // The normal blend's alpha, and its divisor (1 more where it is not positive).
    const float16 a = l2 + t.w * keep;
    const float16 divisor = select(a, a + 1.0f, a <= 0.0f);
    const float16 fade = clamp(h, 0.0f, 1.0f);
    const int16 faded = h > 0.0f;

#define COMPRESSION_CHANNEL(ch)                                                                    \
    {                                                                                              \
        const float16 b1 = c.ch + ((c.ch * keep + lum.ch * l2) - c.ch) * opacity;                  \
        const float16 normal = clamp((k.ch * l2 + c.ch * t.w * keep) / divisor, 0.0f, 1.0f);       \
        const float16 b2 = c.ch + (normal - c.ch) * opacity;                                       \
        const float16 b = b1 + (b2 - b1) * preserve_saturation;                                    \
        t.ch = select(c.ch, c.ch + (b - c.ch) * fade, faded);                                      \
    }
    COMPRESSION_CHANNEL(x)
    COMPRESSION_CHANNEL(y)
    COMPRESSION_CHANNEL(z)
#undef COMPRESSION_CHANNEL
    t.w = (float16)(1.0f);
    return t;
}

__kernel void kernel_morvanta_film_compression(texture2d_r inTexture, texture2d_w outTexture,
                                               float highlights_tone, float highlights_threshold,
                                               float white_point, float preserve_saturation) {
    MVNT_ROW_RUN_OR_RETURN(size, x0, y, COMPRESSION_TEXELS, outTexture);
    const Texels16Run run = texels16_run(inTexture, outTexture, size, x0, y);
    Texels16 t = texels16_read(inTexture, size, x0, y, run);
    const bool tested = fabs(highlights_tone) <= 1.0f &&
                        mvnt_all(compression_base_tested(t.x) & compression_base_tested(t.y) &
                                 compression_base_tested(t.z));
    if (tested) {
        t = compression_texels(t, highlights_tone, highlights_threshold, white_point,
                               preserve_saturation, true);
    } else {
        t = compression_texels(t, highlights_tone, highlights_threshold, white_point,
                               preserve_saturation, false);
    }
    texels16_write(outTexture, t, size, x0, y, run);
}
