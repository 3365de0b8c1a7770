// Powers, exponentials, logarithms and cube roots the kernels use per pixel, in the exp2/log2
// forms that compile inline on every device (the built-in pow is an out-of-line call on CPU
// devices and costs several times as much). Positive finite bases take the fast form; every other
// input falls back to the built-in, so special values keep the built-in's results.

// exp2(y * log2(x)) with the rounding of the product folded back in: without it the error grows
// with |y * log2(x)|.
static inline float mvnt_exp2_log2_product(float y, float l) {
    const float p = y * l;
    const float e = fma(y, l, -p);
    return exp2(p) * fma(e, 0.69314718f, 1.0f);
}

static inline MVNT_OVERLOAD float mvnt_pow(float x, float y) {
    if (x > 0.0f && x < INFINITY && fabs(y) < INFINITY) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return pow(x, y);
}
// The vector forms take one vector exp2 and log2 for all lanes (a lane each costs several times
// as much on CPU devices); a vector with any lane outside the fast domain goes lane by lane.
static inline MVNT_OVERLOAD float3 mvnt_exp2_log2_product(float3 y, float3 l) {
    const float3 p = y * l;
    const float3 e = fma(y, l, -p);
    return exp2(p) * fma(e, 0.69314718f, 1.0f);
}
static inline MVNT_OVERLOAD float4 mvnt_exp2_log2_product(float4 y, float4 l) {
    const float4 p = y * l;
    const float4 e = fma(y, l, -p);
    return exp2(p) * fma(e, 0.69314718f, 1.0f);
}

static inline MVNT_OVERLOAD float8 mvnt_exp2_log2_product(float8 y, float8 l) {
    const float8 p = y * l;
    const float8 e = fma(y, l, -p);
    return exp2(p) * fma(e, 0.69314718f, 1.0f);
}

static inline MVNT_OVERLOAD float2 mvnt_pow(float2 x, float2 y) {
    return (float2)(mvnt_pow(x.x, y.x), mvnt_pow(x.y, y.y));
}
static inline MVNT_OVERLOAD float3 mvnt_pow(float3 x, float3 y) {
    if (all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return (float3)(mvnt_pow(x.x, y.x), mvnt_pow(x.y, y.y), mvnt_pow(x.z, y.z));
}
static inline MVNT_OVERLOAD float4 mvnt_pow(float4 x, float4 y) {
    if (all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return (float4)(mvnt_pow(x.x, y.x), mvnt_pow(x.y, y.y), mvnt_pow(x.z, y.z), mvnt_pow(x.w, y.w));
}

static inline MVNT_OVERLOAD float8 mvnt_pow(float8 x, float8 y) {
    if (all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return (float8)(mvnt_pow(x.lo, y.lo), mvnt_pow(x.hi, y.hi));
}

static inline MVNT_OVERLOAD float mvnt_powr(float x, float y) {
    if (x > 0.0f && x < INFINITY && fabs(y) < INFINITY) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return powr(x, y);
}

// log2(e) split in two so that x * log2(e) keeps its low bits.
static inline MVNT_OVERLOAD float mvnt_exp(float x) {
    if (fabs(x) < 88.0f) {
        const float hi = 1.44269502f;
        const float lo = 1.92596303e-8f;
        const float p = x * hi;
        const float e = fma(x, hi, -p) + x * lo;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return exp(x);
}
static inline MVNT_OVERLOAD float3 mvnt_exp(float3 x) {
    if (all(fabs(x) < 88.0f)) {
        const float3 p = x * 1.44269502f;
        const float3 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return (float3)(mvnt_exp(x.x), mvnt_exp(x.y), mvnt_exp(x.z));
}
static inline MVNT_OVERLOAD float4 mvnt_exp(float4 x) {
    if (all(fabs(x) < 88.0f)) {
        const float4 p = x * 1.44269502f;
        const float4 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return (float4)(mvnt_exp(x.x), mvnt_exp(x.y), mvnt_exp(x.z), mvnt_exp(x.w));
}
static inline MVNT_OVERLOAD float8 mvnt_exp(float8 x) {
    if (all(fabs(x) < 88.0f)) {
        const float8 p = x * 1.44269502f;
        const float8 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return (float8)(mvnt_exp(x.lo), mvnt_exp(x.hi));
}

static inline MVNT_OVERLOAD float mvnt_log(float x) {
    if (x > 0.0f && x < INFINITY) {
        return log2(x) * 0.693147181f;
    }
    return log(x);
}
static inline MVNT_OVERLOAD float3 mvnt_log(float3 x) {
    if (all(x > 0.0f && x < INFINITY)) {
        return log2(x) * 0.693147181f;
    }
    return (float3)(mvnt_log(x.x), mvnt_log(x.y), mvnt_log(x.z));
}

// The sign is taken off first: the root of a negative value is the negated root of its magnitude.
static inline MVNT_OVERLOAD float mvnt_cbrt(float x) {
    const float a = fabs(x);
    if (a > 0.0f && a < INFINITY) {
        return copysign(mvnt_exp2_log2_product(1.0f / 3.0f, log2(a)), x);
    }
    return cbrt(x);
}
static inline MVNT_OVERLOAD float3 mvnt_cbrt(float3 x) {
    const float3 a = fabs(x);
    if (all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float3)(1.0f / 3.0f), log2(a)), x);
    }
    return (float3)(mvnt_cbrt(x.x), mvnt_cbrt(x.y), mvnt_cbrt(x.z));
}
static inline MVNT_OVERLOAD float4 mvnt_cbrt(float4 x) {
    const float4 a = fabs(x);
    if (all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float4)(1.0f / 3.0f), log2(a)), x);
    }
    return (float4)(mvnt_cbrt(x.xyz), mvnt_cbrt(x.w));
}
static inline MVNT_OVERLOAD float8 mvnt_cbrt(float8 x) {
    const float8 a = fabs(x);
    if (all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float8)(1.0f / 3.0f), log2(a)), x);
    }
    return (float8)(mvnt_cbrt(x.lo), mvnt_cbrt(x.hi));
}
