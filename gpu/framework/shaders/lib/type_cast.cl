// Bit casts between floats and unsigned integers, a float in [0, 1) built from random bits, and
// a colour rounded as a half-float texture holds it.

__constant uint ieeeMantissa = 0x007FFFFFu;
__constant uint ieeeOne = 0x3F800000u;

static inline MVNT_OVERLOAD float uint_as_float(uint value) {
    return as_float(value);
}
static inline MVNT_OVERLOAD uint float_as_uint(float value) {
    return as_uint(value);
}
static inline MVNT_OVERLOAD uint2 float2_as_uint2(float2 value) {
    return as_uint2(value);
}
static inline MVNT_OVERLOAD uint3 float3_as_uint3(float3 value) {
    return as_uint3(value);
}
static inline MVNT_OVERLOAD uint4 float4_as_uint4(float4 value) {
    return as_uint4(value);
}

// The low 23 bits become the mantissa of a float in [1, 2); minus one gives [0, 1).
static inline MVNT_OVERLOAD float float_construct(uint m) {
    return as_float((m & ieeeMantissa) | ieeeOne) - 1.0f;
}

// The colour a texel of a half-float texture holds once c is written to it.
static inline float4 half_rounded(float4 c) {
    ushort held[4];
    vstore_half4_rte(c, 0, (__private half*)held);
    return vload_half4(0, (__private const half*)held);
}
