// ACES AP0 and AP1 (ACEScg) to and from XYZ, the ACEScct log curve and its normalisation, and
// the chains between AP0 or linear Rec.709 and ACEScct. Colours are float4; w passes through.
// No white-point adaptation is applied between the spaces.
#pragma once

#include "gpu/framework/shaders/shared/spaces/LinearRgb.cl"

__constant float ACES_CC_MIN = -0.35844748858447484f;
__constant float ACES_CC_MAX = 1.4679963120447153f;
__constant float NORM_CC_MIN = -0.35844748858447484f;
__constant float NORM_CC_MAX = 1.4679963120447153f;
__constant float ACES_CCT_MIN = 0.0729055341958355f;
__constant float ACES_CCT_MAX = 1.4679963120447153f;
__constant float ACES_C1 = 0.0078125f;
__constant float ACES_C2 = 10.5402377416545f;
__constant float ACES_C3 = 0.155251141552511f;

static inline float4 aces_matrix_mul(float3 r0, float3 r1, float3 r2, float4 c) {
    return (float4)(dot(r0, c.xyz), dot(r1, c.xyz), dot(r2, c.xyz), c.w);
}

static inline float4 acescg_to_xyzw(float4 c) {
    return aces_matrix_mul(
        (float3)(0.6624541811085053f, 0.13400420645643313f, 0.15618768700490782f),
        (float3)(0.27222871678091454f, 0.6740817658111483f, 0.05368951740793706f),
        (float3)(-0.005574649490394108f, 0.004060733528982825f, 1.0103391003129973f), c);
}

static inline float4 xyzw_to_acescg(float4 c) {
    return aces_matrix_mul(
        (float3)(1.6410233796943259f, -0.32480329418479004f, -0.23642469523761225f),
        (float3)(-0.663662858722983f, 1.615331591657338f, 0.01675634768553015f),
        (float3)(0.01172189432837537f, -0.008284441996237407f, 0.9883948585390213f), c);
}

static inline float4 aces_ap0_to_xyzw(float4 c) {
    return aces_matrix_mul(
        (float3)(0.9525523959381857f, 0.0f, 0.00009367863166046855f),
        (float3)(0.34396644976507507f, 0.7281660966134857f, -0.07213254637856079f),
        (float3)(0.0f, 0.0f, 1.0088251843515859f), c);
}

static inline float4 xyzw_to_aces_ap0(float4 c) {
    return aces_matrix_mul(
        (float3)(1.0498110174979742f, 0.0f, -0.00009748454057925287f),
        (float3)(-0.49590302307731976f, 1.3733130458157063f, 0.09824003605730999f),
        (float3)(0.0f, 0.0f, 0.991252018200499f), c);
}

static inline float acescct_to_acescg_c(float c) {
    if (c <= ACES_C3) {
        return (c - ACES_CCT_MIN) / ACES_C2;
    }
    if (c < ACES_CCT_MAX) {
        return exp2(c * 17.52f - 9.72f);
    }
    return 65504.0f;
}

// The linear segment covers zero and negative values, which have no logarithm.
static inline float acescg_to_acescct_c(float c) {
    if (c <= ACES_C1) {
        return ACES_C2 * c + ACES_CCT_MIN;
    }
    return (log2(c) + 9.72f) / 17.52f;
}

static inline float4 acescct_to_acescg(float4 c) {
    return (float4)(acescct_to_acescg_c(c.x), acescct_to_acescg_c(c.y), acescct_to_acescg_c(c.z),
                    c.w);
}

static inline float4 acescg_to_acescct(float4 c) {
    return (float4)(acescg_to_acescct_c(c.x), acescg_to_acescct_c(c.y), acescg_to_acescct_c(c.z),
                    c.w);
}

static inline float4 aces_ap0_to_acescct(float4 c) {
    return acescg_to_acescct(xyzw_to_acescg(aces_ap0_to_xyzw(c)));
}

static inline float4 acescct_to_aces_ap0(float4 c) {
    return xyzw_to_aces_ap0(acescg_to_xyzw(acescct_to_acescg(c)));
}

static inline float4 normalize_acescct(float4 v, float4 lo, float4 hi) {
    return (v - lo) / (hi - lo);
}

static inline float4 denormalize_acescct(float4 n, float4 lo, float4 hi) {
    return n * (hi - lo) + lo;
}

// The bounds leave w unchanged (lo 0, hi 1).
static inline float4 acescct_norm_lo(void) {
    return (float4)(NORM_CC_MIN, NORM_CC_MIN, NORM_CC_MIN, 0.0f);
}
static inline float4 acescct_norm_hi(void) {
    return (float4)(NORM_CC_MAX, NORM_CC_MAX, NORM_CC_MAX, 1.0f);
}

static inline float4 acescct_to_linear_rgb(float4 c) {
    const float4 n = normalize_acescct(c, acescct_norm_lo(), acescct_norm_hi());
    return rec2020_gamma_encode(xyzw_to_rgb(acescg_to_xyzw(acescct_to_acescg(n))));
}

static inline float4 linear_rgb_to_acescct(float4 c) {
    const float4 cct = acescg_to_acescct(xyzw_to_acescg(rgb_to_xyzw(rec2020_gamma_decode(c))));
    return denormalize_acescct(cct, acescct_norm_lo(), acescct_norm_hi());
}
