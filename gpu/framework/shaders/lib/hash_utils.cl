// An integer hash and the deterministic pseudo-random values built on it: equal arguments give
// equal values on every device, since only 32-bit integer arithmetic is involved.

// The steps of hash, written once for the scalar and the lane-wise vector forms so that they give
// the same value lane for lane.
#define MVNT_HASH_STEPS(x)                                                                         \
    x += x << 10;                                                                                  \
    x ^= x >> 6;                                                                                   \
    x += x << 3;                                                                                   \
    x ^= x >> 11;                                                                                  \
    x += x << 15

static inline MVNT_OVERLOAD uint hash(uint x) {
    MVNT_HASH_STEPS(x);
    return x;
}
// hash of each of eight values at once, for kernels that take eight texels a work-item.
static inline uint8 hash8(uint8 x) {
    MVNT_HASH_STEPS(x);
    return x;
}
static inline MVNT_OVERLOAD uint hash(uint2 v) {
    return hash(v.x ^ hash(v.y));
}
static inline MVNT_OVERLOAD uint hash(uint3 v) {
    return hash(v.x ^ hash(v.y) ^ hash(v.z));
}
static inline MVNT_OVERLOAD uint hash(uint4 v) {
    return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w));
}

static inline MVNT_OVERLOAD float random(float v) {
    return float_construct(hash(float_as_uint(v)));
}
static inline MVNT_OVERLOAD float random(float2 v) {
    return float_construct(hash(float2_as_uint2(v)));
}
static inline MVNT_OVERLOAD float random(float3 v) {
    return float_construct(hash(float3_as_uint3(v)));
}
static inline MVNT_OVERLOAD float random(float4 v) {
    return float_construct(hash(float4_as_uint4(v)));
}
