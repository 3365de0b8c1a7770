// Colour conversions shared by the effect kernels: sRGB-encoded RGB to and from CIE Lab and Lch
// (XYZ on the 0 to 100 scale, D65 white), HSV, the Rec.709, Rec.2020 and sRGB transfer curves
// and the two YUV forms. Included by every file that uses them; the guard keeps one copy.
#pragma once

static inline float srgb_linearize_channel(float c) {
    return c > 0.04045f ? mvnt_pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
}

static inline float srgb_encode_channel(float v) {
    return v > 0.0031308f ? 1.055f * mvnt_pow(v, 1.0f / 2.4f) - 0.055f : 12.92f * v;
}

// The channel curves on three channels with one vector power: lanes off the curve give it a
// base of 1, so they never send the vector down the lane-by-lane path.
static inline float3 curve_power(int3 curved, float3 base, float p) {
    return mvnt_pow(select((float3)(1.0f), base, curved), (float3)(p));
}

static inline float3 srgb_linearize(float3 c) {
    const int3 curved = c > 0.04045f;
    return select(c / 12.92f, curve_power(curved, (c + 0.055f) / 1.055f, 2.4f), curved);
}

static inline float3 srgb_encode(float3 v) {
    const int3 curved = v > 0.0031308f;
    return select(12.92f * v, 1.055f * curve_power(curved, v, 1.0f / 2.4f) - 0.055f, curved);
}

static inline float3 VEXrgb_2_XYZ(float3 rgb) {
    const float3 c = srgb_linearize(rgb);
    return (float3)(41.24f * c.x + 35.76f * c.y + 18.05f * c.z,
                    21.26f * c.x + 71.52f * c.y + 7.22f * c.z,
                    1.93f * c.x + 11.92f * c.y + 95.05f * c.z);
}

static inline float lab_f(float t) {
    return t > 0.008856f ? mvnt_cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}

static inline float lab_f_inverse(float f) {
    const float f3 = f * f * f;
    return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

static inline float3 VEXXYZ_2_Lab(float3 xyz) {
    const float3 t = xyz / (float3)(kVEX_Cielab_X, kVEX_Cielab_Y, kVEX_Cielab_Z);
    const int3 curved = t > 0.008856f;
    const float3 f =
        select(7.787f * t + 16.0f / 116.0f, mvnt_cbrt(select((float3)(1.0f), t, curved)), curved);
    return (float3)(116.0f * f.y - 16.0f, 500.0f * (f.x - f.y), 200.0f * (f.y - f.z));
}

static inline float3 VEXLab_2_XYZ(float3 lab) {
    const float fy = (lab.x + 16.0f) / 116.0f;
    const float fx = lab.y / 500.0f + fy;
    const float fz = fy - lab.z / 200.0f;
    return (float3)(lab_f_inverse(fx) * kVEX_Cielab_X, lab_f_inverse(fy) * kVEX_Cielab_Y,
                    lab_f_inverse(fz) * kVEX_Cielab_Z);
}

// Clamped: every Lab input gives a displayable colour.
static inline float3 VEXXYZ_2_rgb(float3 xyz) {
    const float3 v = xyz / 100.0f;
    const float3 rgb = (float3)(3.2406f * v.x - 1.5372f * v.y - 0.4986f * v.z,
                                -0.9689f * v.x + 1.8758f * v.y + 0.0415f * v.z,
                                0.0557f * v.x - 0.2040f * v.y + 1.0570f * v.z);
    return clamp(srgb_encode(rgb), 0.0f, 1.0f);
}

static inline float3 VEXrgb2lab(float3 rgb) {
    return VEXXYZ_2_Lab(VEXrgb_2_XYZ(rgb));
}

static inline float3 VEXlab2rgb(float3 lab) {
    return VEXXYZ_2_rgb(VEXLab_2_XYZ(lab));
}

// Eight colours, one vector per channel, for the curves below on eight texels at once.
typedef struct {
    float8 x;
    float8 y;
    float8 z;
} Colour8;

static inline void colour8_scatter(Colour8 v, float3* c) {
    float x[8];
    float y[8];
    float z[8];
    vstore8(v.x, 0, x);
    vstore8(v.y, 0, y);
    vstore8(v.z, 0, z);
    for (int i = 0; i < 8; ++i) {
        c[i] = (float3)(x[i], y[i], z[i]);
    }
}

// log2 and exp2 on eight lanes as short polynomials: the library's vector forms cost several
// times more on the CPU device, and the colour curves only meet positive, normal values.
// log2 of a positive normal x: the mantissa centred on 1, then the atanh series (error < 1e-7).
static inline float8 colour_log2_8(float8 x) {
    const int8 bits = as_int8(x);
    const float8 m0 = as_float8((bits & 0x007fffff) | 0x3f800000);
    const int8 high = m0 > 1.41421356f;
    const float8 m = select(m0, m0 * 0.5f, high);
    const int8 e = ((bits >> 23) & 0xff) - 127 - high;
    const float8 s = (m - 1.0f) / (m + 1.0f);
    const float8 s2 = s * s;
    const float8 series =
        2.88539008f +
        s2 * (0.961796694f + s2 * (0.577078016f + s2 * (0.412198583f + s2 * 0.320598898f)));
    return convert_float8(e) + s * series;
}

// 2^x for x in [-126, 127]: the integer part in the exponent bits, the rest by its Taylor series.
static inline float8 colour_exp2_8(float8 x) {
    const float8 n = rint(x);
    const float8 f = x - n;
    const float8 p =
        1.0f +
        f * (0.693147181f +
             f * (0.240226507f +
                  f * (0.0555041087f +
                       f * (0.00961812911f +
                            f * (0.00133335581f + f * (0.000154035304f + f * 1.52527338e-5f))))));
    return p * as_float8((convert_int8(n) + 127) << 23);
}

// e^x with log2(e) split in two so that x * log2(e) keeps its low bits.
static inline float8 colour_exp8(float8 x) {
    const float8 p = x * 1.44269502f;
    if (all(fabs(p) < 126.0f)) {
        const float8 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return colour_exp2_8(p) * fma(e, 0.69314718f, 1.0f);
    }
    return mvnt_exp(x);
}

// Hue in degrees in (0, 360]: a hue of exactly 0 is reported as 360.
static inline float3 VEXLab_2_Lch(float3 lab) {
    const float h = atan2(lab.z, lab.y);
    const float hue =
        h > 0.0f ? h / 3.1415926535f * 180.0f : 360.0f - fabs(h) / 3.1415926535f * 180.0f;
    return (float3)(lab.x, sqrt(lab.y * lab.y + lab.z * lab.z), hue);
}

static inline float3 VEXLch_2_Lab(float3 lch) {
    const float h = lch.z * 3.1415926535f / 180.0f;
    return (float3)(lch.x, cos(h) * lch.y, sin(h) * lch.y);
}

static inline float3 VEXrgb2lch(float3 rgb) {
    return VEXLab_2_Lch(VEXrgb2lab(rgb));
}

static inline float3 VEXlch2rgb(float3 lch) {
    return VEXlab2rgb(VEXLch_2_Lab(lch));
}

// Hue in [0, 1). The two selections order the channels without branches on the colour; the
// 1e-10 terms keep grey and black finite.
static inline float3 VEXrgb2hsv(float3 c) {
    const float4 K = (float4)(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    const float4 p = c.y >= c.z ? (float4)(c.y, c.z, K.x, K.y) : (float4)(c.z, c.y, K.w, K.z);
    const float4 q = c.x >= p.x ? (float4)(c.x, p.y, p.z, p.x) : (float4)(p.x, p.y, p.w, c.x);
    const float d = q.x - min(q.w, q.y);
    const float e = 1.0e-10f;
    return (float3)(fabs(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x);
}

static inline float3 VEXhsv2rgb(float3 c) {
    const float4 K = (float4)(1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 3.0f);
    const float3 h = c.x + K.xyz;
    const float3 p = fabs((h - floor(h)) * 6.0f - K.w);
    return c.z * mix((float3)(K.x), clamp(p - K.x, 0.0f, 1.0f), c.y);
}

static inline float rec709_gamma22_to_rec709_linear_channel(float x) {
    return x < 0.081f ? x / 4.5f : mvnt_pow((x + 0.099f) / 1.099f, 1.0f / 0.45f);
}

static inline float rec709_linear_to_rec709_gamma22_channel(float x) {
    return x < 0.018f ? 4.5f * x : 1.099f * mvnt_pow(x, 0.45f) - 0.099f;
}

static inline float rec2020_gamma22_to_rec2020_linear_channel(float x) {
    return x < 0.0813f ? x / 4.5f : mvnt_pow((x + 0.0993f) / 1.0993f, 1.0f / 0.45f);
}

static inline float rec2020_linear_to_rec2020_gamma22_channel(float x) {
    return x < 0.0181f ? 4.5f * x : 1.0993f * mvnt_pow(x, 0.45f) - 0.0993f;
}

static inline float3 rec709_linear_to_rec709_gamma22(float3 c) {
    const int3 curved = !(c < 0.018f);
    return select(4.5f * c, 1.099f * curve_power(curved, c, 0.45f) - 0.099f, curved);
}

static inline float3 rec709_gamma22_to_rec709_linear(float3 c) {
    const int3 curved = !(c < 0.081f);
    return select(c / 4.5f, curve_power(curved, (c + 0.099f) / 1.099f, 1.0f / 0.45f), curved);
}

static inline float3 rec2020_linear_to_rec2020_gamma22(float3 c) {
    const int3 curved = !(c < 0.0181f);
    return select(4.5f * c, 1.0993f * curve_power(curved, c, 0.45f) - 0.0993f, curved);
}

static inline float3 rec2020_gamma22_to_rec2020_linear(float3 c) {
    const int3 curved = !(c < 0.0813f);
    return select(c / 4.5f, curve_power(curved, (c + 0.0993f) / 1.0993f, 1.0f / 0.45f), curved);
}

static inline float srgb2rgb_transform(float c, float gamma) {
    return c <= 0.04045f ? c / 12.92f : mvnt_pow((c + 0.055f) / 1.055f, gamma);
}

static inline float3 srgb2rgb_transform_r3(float3 c, float gamma) {
    const int3 curved = !(c <= 0.04045f);
    return select(c / 12.92f, curve_power(curved, (c + 0.055f) / 1.055f, gamma), curved);
}

static inline float3 VEXsrgb2rgb(float3 c) {
    return srgb2rgb_transform_r3(c, kVEX_RGB2SRGB_Gamma);
}

static inline float rgb2srgb_transform(float c, float gamma) {
    return c <= 0.0031308f ? 12.92f * c : 1.055f * mvnt_pow(c, 1.0f / gamma) - 0.055f;
}

static inline float3 rgb2srgb_transform_r3(float3 c, float gamma) {
    const int3 curved = !(c <= 0.0031308f);
    return select(12.92f * c, 1.055f * curve_power(curved, c, 1.0f / gamma) - 0.055f, curved);
}

static inline float3 VEXrgb2srgb(float3 c) {
    return rgb2srgb_transform_r3(c, kVEX_RGB2SRGB_Gamma);
}

// Studio-range YUV on the 0 to 255 scale.
static inline float3 VEXrgb2yuv(float3 c) {
    return (float3)(0.257f * c.x + 0.504f * c.y + 0.098f * c.z + 16.0f,
                    -0.148f * c.x - 0.291f * c.y + 0.439f * c.z + 128.0f,
                    0.439f * c.x - 0.368f * c.y - 0.071f * c.z + 128.0f);
}

static inline float3 VEXyuv2rgb(float3 yuv) {
    const float y = yuv.x - 16.0f;
    const float u = yuv.y - 128.0f;
    const float v = yuv.z - 128.0f;
    return (float3)(1.164f * y + 1.596f * v, 1.164f * y - 0.392f * u - 0.813f * v,
                    1.164f * y + 2.017f * u);
}

// Normalised YUV: Y in [0, 1], U and V centred on 0.
static inline float3 VEXrgb2yuv_n(float3 c) {
    return (float3)(0.299f * c.x + 0.587f * c.y + 0.114f * c.z,
                    -0.14713f * c.x - 0.28886f * c.y + 0.436f * c.z,
                    0.615f * c.x - 0.51499f * c.y - 0.10001f * c.z);
}

static inline float3 VEXyuv_n2rgb(float3 yuv) {
    return (float3)(yuv.x + 1.13983f * yuv.z, yuv.x - 0.39465f * yuv.y - 0.58060f * yuv.z,
                    yuv.x + 2.03211f * yuv.y);
}

// Sixteen colours, one vector per channel, for the CPU device's 16-lane registers. The curves
// below are for colours a kernel has already checked with colour16_in_range: finite and small
// enough that no power leaves the normal range, so no lane needs the library's special cases.
// They are always inlined: a call that returns or takes a vector structure by address would
// keep a copy of it for each work-item of a group on the CPU device's stack.
#define COLOUR16_FN static inline __attribute__((always_inline))

typedef struct {
    float16 x;
    float16 y;
    float16 z;
} Colour16;

// True when every channel lies within +-1e3: every power and root of the Lab and sRGB curves
// below then stays finite and normal.
COLOUR16_FN bool colour16_in_range(Colour16 c) {
    return all(fabs(c.x) <= 1.0e3f && fabs(c.y) <= 1.0e3f && fabs(c.z) <= 1.0e3f);
}

// log2 of a positive normal x: the mantissa in [sqrt(1/2), sqrt(2)) and a polynomial of m - 1
// fitted to within 5e-8, with no division.
COLOUR16_FN float16 colour16_log2(float16 x) {
    const int16 bits = as_int16(x);
    const int16 k = (bits - 0x3f3504f3) >> 23;
    const float16 t = as_float16(bits - (k << 23)) - 1.0f;
    const float16 q =
        1.442694772f +
        t * (-0.7213571493f +
             t * (0.4809394412f +
                  t * (-0.3600872001f +
                       t * (0.2867075459f +
                            t * (-0.2500693045f + t * (0.2368897860f + t * -0.1457429603f))))));
    return fma(t, q, convert_float16(k));
}

// 2^x for x in [-126, 127]: the nearest integer by the 1.5 * 2^23 shift, the rest by a
// polynomial fitted to within 8e-8 relative.
COLOUR16_FN float16 colour16_exp2(float16 x) {
    const int16 n = as_int16(x + 12582912.0f) - 0x4b400000;
    const float16 f = x - convert_float16(n);
    const float16 p =
        1.000000072f + f * (0.6931469671f +
                            f * (0.2402211972f +
                                 f * (0.0555071329f + f * (0.009675541293f + f * 0.00132764668f))));
    return p * as_float16((n + 127) << 23);
}

// The rounding of p * log2(x) is folded back in: without it the error grows with the exponent.
COLOUR16_FN float16 colour16_pow(float16 x, float p) {
    const float16 l = colour16_log2(x);
    const float16 y = p * l;
    return colour16_exp2(y) * fma(fma(p, l, -y), 0.69314718f, 1.0f);
}

COLOUR16_FN float16 srgb_linearize16(float16 c) {
    const int16 curved = c > 0.04045f;
    return select(c / 12.92f,
                  colour16_pow(select((float16)(1.0f), (c + 0.055f) / 1.055f, curved), 2.4f),
                  curved);
}

// Not clamped, so that a caller can tell whether clamping changes anything.
COLOUR16_FN float16 srgb_encode16(float16 v) {
    const int16 curved = v > 0.0031308f;
    return select(12.92f * v,
                  1.055f * colour16_pow(select((float16)(1.0f), v, curved), 1.0f / 2.4f) - 0.055f,
                  curved);
}

COLOUR16_FN float16 lab_f16(float16 t) {
    const int16 curved = t > 0.008856f;
    return select(7.787f * t + 16.0f / 116.0f,
                  colour16_pow(select((float16)(1.0f), t, curved), 1.0f / 3.0f), curved);
}

COLOUR16_FN float16 lab_f_inverse16(float16 f) {
    const float16 f3 = f * f * f;
    return select((f - 16.0f / 116.0f) / 7.787f, f3, f3 > 0.008856f);
}

COLOUR16_FN Colour16 srgb_linearize_colour16(Colour16 c) {
    Colour16 l;
    l.x = srgb_linearize16(c.x);
    l.y = srgb_linearize16(c.y);
    l.z = srgb_linearize16(c.z);
    return l;
}

// CIE L* of linear RGB.
COLOUR16_FN float16 linear2lightness16(Colour16 c) {
    return 116.0f * lab_f16((21.26f * c.x + 71.52f * c.y + 7.22f * c.z) / kVEX_Cielab_Y) - 16.0f;
}

COLOUR16_FN Colour16 linear2lab16(Colour16 c) {
    const float16 fx = lab_f16((41.24f * c.x + 35.76f * c.y + 18.05f * c.z) / kVEX_Cielab_X);
    const float16 fy = lab_f16((21.26f * c.x + 71.52f * c.y + 7.22f * c.z) / kVEX_Cielab_Y);
    const float16 fz = lab_f16((1.93f * c.x + 11.92f * c.y + 95.05f * c.z) / kVEX_Cielab_Z);
    Colour16 lab;
    lab.x = 116.0f * fy - 16.0f;
    lab.y = 500.0f * (fx - fy);
    lab.z = 200.0f * (fy - fz);
    return lab;
}

// Lab to sRGB-encoded RGB, not clamped.
COLOUR16_FN Colour16 lab2srgb16(Colour16 lab) {
    const float16 fy = (lab.x + 16.0f) / 116.0f;
    const float16 fx = lab.y / 500.0f + fy;
    const float16 fz = fy - lab.z / 200.0f;
    const float16 x = lab_f_inverse16(fx) * kVEX_Cielab_X / 100.0f;
    const float16 y = lab_f_inverse16(fy) * kVEX_Cielab_Y / 100.0f;
    const float16 z = lab_f_inverse16(fz) * kVEX_Cielab_Z / 100.0f;
    Colour16 rgb;
    rgb.x = srgb_encode16(3.2406f * x - 1.5372f * y - 0.4986f * z);
    rgb.y = srgb_encode16(-0.9689f * x + 1.8758f * y + 0.0415f * z);
    rgb.z = srgb_encode16(0.0557f * x - 0.2040f * y + 1.0570f * z);
    return rgb;
}

COLOUR16_FN Colour16 colour16_clamp(Colour16 c) {
    c.x = clamp(c.x, 0.0f, 1.0f);
    c.y = clamp(c.y, 0.0f, 1.0f);
    c.z = clamp(c.z, 0.0f, 1.0f);
    return c;
}

COLOUR16_FN Colour16 VEXrgb2lab16(Colour16 rgb) {
    return linear2lab16(srgb_linearize_colour16(rgb));
}

COLOUR16_FN Colour16 VEXlab2rgb16(Colour16 lab) {
    return colour16_clamp(lab2srgb16(lab));
}
