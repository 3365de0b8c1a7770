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

// Whether every lane of a comparison holds (true lanes are -1): the built-in all() tests the
// lanes one after another with a branch each on CPU devices.
static inline MVNT_OVERLOAD bool mvnt_all(int3 m) {
    return (m.x & m.y & m.z) < 0;
}
static inline MVNT_OVERLOAD bool mvnt_all(int4 m) {
    const int2 a = m.lo & m.hi;
    return (a.x & a.y) < 0;
}
static inline MVNT_OVERLOAD bool mvnt_all(int8 m) {
    return mvnt_all(m.lo & m.hi);
}
static inline MVNT_OVERLOAD bool mvnt_all(int16 m) {
    return mvnt_all(m.lo & m.hi);
}

// Whether any lane of a comparison holds, without the built-in's branch per lane.
static inline bool mvnt_any16(int16 m) {
    const int8 a = m.lo | m.hi;
    const int4 b = a.lo | a.hi;
    const int2 c = b.lo | b.hi;
    return (c.x | c.y) < 0;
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
    if (mvnt_all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return (float3)(mvnt_pow(x.x, y.x), mvnt_pow(x.y, y.y), mvnt_pow(x.z, y.z));
}
static inline MVNT_OVERLOAD float4 mvnt_pow(float4 x, float4 y) {
    if (mvnt_all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
        return mvnt_exp2_log2_product(y, log2(x));
    }
    return (float4)(mvnt_pow(x.x, y.x), mvnt_pow(x.y, y.y), mvnt_pow(x.z, y.z), mvnt_pow(x.w, y.w));
}

static inline __attribute__((always_inline)) MVNT_OVERLOAD float8 mvnt_pow(float8 x, float8 y) {
    if (mvnt_all(x > 0.0f && x < INFINITY && fabs(y) < INFINITY)) {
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
    if (mvnt_all(fabs(x) < 88.0f)) {
        const float3 p = x * 1.44269502f;
        const float3 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return (float3)(mvnt_exp(x.x), mvnt_exp(x.y), mvnt_exp(x.z));
}
static inline MVNT_OVERLOAD float4 mvnt_exp(float4 x) {
    if (mvnt_all(fabs(x) < 88.0f)) {
        const float4 p = x * 1.44269502f;
        const float4 e = fma(x, 1.44269502f, -p) + x * 1.92596303e-8f;
        return exp2(p) * fma(e, 0.69314718f, 1.0f);
    }
    return (float4)(mvnt_exp(x.x), mvnt_exp(x.y), mvnt_exp(x.z), mvnt_exp(x.w));
}
static inline MVNT_OVERLOAD float8 mvnt_exp(float8 x) {
    if (mvnt_all(fabs(x) < 88.0f)) {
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
    if (mvnt_all(x > 0.0f && x < INFINITY)) {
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
    if (mvnt_all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float3)(1.0f / 3.0f), log2(a)), x);
    }
    return (float3)(mvnt_cbrt(x.x), mvnt_cbrt(x.y), mvnt_cbrt(x.z));
}
static inline MVNT_OVERLOAD float4 mvnt_cbrt(float4 x) {
    const float4 a = fabs(x);
    if (mvnt_all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float4)(1.0f / 3.0f), log2(a)), x);
    }
    return (float4)(mvnt_cbrt(x.xyz), mvnt_cbrt(x.w));
}
static inline MVNT_OVERLOAD float8 mvnt_cbrt(float8 x) {
    const float8 a = fabs(x);
    if (mvnt_all(a > 0.0f && a < INFINITY)) {
        return copysign(mvnt_exp2_log2_product((float8)(1.0f / 3.0f), log2(a)), x);
    }
    return (float8)(mvnt_cbrt(x.lo), mvnt_cbrt(x.hi));
}

// Sixteen lanes fill one AVX-512 register. The CPU device runs work-items one after another, so
// these forms are the only SIMD it gets; they are plain arithmetic (no library call): log2 from
// the exponent bits and a series of the mantissa, exp2 as a power of two times a polynomial of
// the fraction.

// 2^f for |f| <= 0.5: a minimax polynomial (relative error below 1e-7), in Estrin's form so
// that its terms run side by side instead of in one chain of dependent multiply-adds.
static inline float16 mvnt_exp2_fraction(float16 f) {
    const float16 f2 = f * f;
    const float16 low = fma(f, 0.693146963f, 1.00000007f);
    const float16 mid = fma(f, 0.0555071691f, 0.240221134f);
    const float16 high = fma(f, 0.00132761296f, 0.00967588421f);
    return fma(f2 * f2, high, fma(f2, mid, low));
}

// rint(t) for |t| < 2^22 as an integer: adding 1.5 * 2^23 leaves the rounded value in the low
// mantissa bits (the built-in rint takes several instructions more).
static inline int16 mvnt_round16(float16 t) {
    return as_int16(t + 12582912.0f) - 0x4b400000;
}

// log2(x) = e + r for positive normal x: e the integral exponent, r = log2 of the mantissa m
// in [sqrt(1/2), sqrt(2)) (so |r| <= 0.5) as s g(s^2) with s = (m - 1) / (m + 1) and g a minimax
// fit of the atanh series (error below 5e-8). Kept apart so that a product with e rounds once.
static inline float16 mvnt_log2_mantissa(float16 x, float16* e) {
    const int16 bits = as_int16(x);
    // The exponent of x / sqrt(1/2), so that the mantissa left lands on the interval above.
    const int16 k = (bits - 0x3f3504f3) >> 23;
    const float16 m = as_float16(bits - (k << 23));
    *e = convert_float16(k);
    const float16 s = (m - 1.0f) / (m + 1.0f);
    const float16 z = s * s;
    return s * fma(z, fma(z, 0.599000212f, 0.961470032f), 2.88539129f);
}

// x^y for positive normal x where |y log2(x)| < 125, without a test: for callers that have
// tested their whole input once. 2^(y e + y r) with the rounding of y e folded back in.
static inline __attribute__((always_inline)) float16 mvnt_pow_normal(float16 x, float16 y) {
    float16 e;
    const float16 yr = y * mvnt_log2_mantissa(x, &e);
    const int16 n = mvnt_round16(fma(y, e, yr));
    const float16 p = mvnt_exp2_fraction(fma(y, e, -convert_float16(n)) + yr);
    // 2^n added to the exponent bits of p (in [1/2, 2]); the bound on n keeps the result normal.
    return as_float16(as_int16(p) + (n << 23));
}

// The vectors outside the fast domain, lane by lane. Out of line: inlined at every call site it
// would multiply the code the device compiles for a path images rarely take. The vectors pass by
// address, since how a 16-lane vector is passed by value depends on the instruction set.
static __attribute__((noinline)) void mvnt_pow_lanes(const float16* x, const float16* y,
                                                     float16* result) {
    *result = (float16)(mvnt_pow(x->lo, y->lo), mvnt_pow(x->hi, y->hi));
}

static inline __attribute__((always_inline)) MVNT_OVERLOAD float16 mvnt_pow(float16 x, float16 y) {
    if (mvnt_all(x >= FLT_MIN && x < INFINITY && fabs(y) < INFINITY)) {
        float16 e;
        const float16 r = mvnt_log2_mantissa(x, &e);
        if (mvnt_all(fabs(y * (e + r)) < 124.0f)) {
            return mvnt_pow_normal(x, y);
        }
    }
    float16 result;
    mvnt_pow_lanes(&x, &y, &result);
    return result;
}

static __attribute__((noinline)) void mvnt_exp_lanes(const float16* x, float16* result) {
    *result = (float16)(mvnt_exp(x->lo), mvnt_exp(x->hi));
}

static inline MVNT_OVERLOAD float16 mvnt_exp(float16 x) {
    const float16 t = x * 1.44269502f;
    if (mvnt_all(fabs(t) < 124.0f)) {
        const int16 n = mvnt_round16(t);
        const float16 f = fma(x, 1.44269502f, -convert_float16(n)) + x * 1.92596303e-8f;
        return as_float16(as_int16(mvnt_exp2_fraction(f)) + (n << 23));
    }
    float16 result;
    mvnt_exp_lanes(&x, &result);
    return result;
}
