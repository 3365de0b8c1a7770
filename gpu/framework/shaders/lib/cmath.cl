// Scalar and vector math shared by the kernels: interpolation, matrices, luminance, noise helpers
// and the log and power transfer curves.
#include "gpu/framework/shaders/lib/fast_math.cl"
#include "gpu/framework/shaders/lib/opencl/cmath.cl"

static inline MVNT_OVERLOAD float lerp(float a, float b, float t) {
    return a + t * (b - a);
}
static inline MVNT_OVERLOAD float2 lerp(float2 a, float2 b, float t) {
    return a + t * (b - a);
}
static inline MVNT_OVERLOAD float3 lerp(float3 a, float3 b, float t) {
    return a + t * (b - a);
}
static inline MVNT_OVERLOAD float4 lerp(float4 a, float4 b, float t) {
    return a + t * (b - a);
}

static inline MVNT_OVERLOAD float3 abs(float3 v) {
    return fabs(v);
}

static inline MVNT_OVERLOAD float3 reflect(float3 i, float3 n) {
    return i - 2.0f * n * dot(n, i);
}

static inline MVNT_OVERLOAD float3x3 make_float3x3(float3 r0, float3 r1, float3 r2) {
    float3x3 m;
    m.v[0] = r0;
    m.v[1] = r1;
    m.v[2] = r2;
    return m;
}

static inline MVNT_OVERLOAD float3 matrix3x3_mul(float3x3 m, float3 v) {
    return (float3)(dot(m.v[0], v), dot(m.v[1], v), dot(m.v[2], v));
}

// Rows are m.s0123, m.s4567, m.s89ab and m.scdef, as in matrix3x3_mul.
static inline MVNT_OVERLOAD float4 matrix4x4_mul(float16 m, float4 v) {
    return (float4)(dot(m.s0123, v), dot(m.s4567, v), dot(m.s89ab, v), dot(m.scdef, v));
}

static inline MVNT_OVERLOAD float lum(float3 c) {
    return dot(c, kVEX_Y_YCbCr_factor);
}

static inline MVNT_OVERLOAD float permute(float x) {
    return floor(fmod(((x * 34.0f) + 1.0f) * x, 289.0f));
}
static inline MVNT_OVERLOAD float2 permute(float2 x) {
    return floor(fmod(((x * 34.0f) + 1.0f) * x, 289.0f));
}
static inline MVNT_OVERLOAD float3 permute(float3 x) {
    return floor(fmod(((x * 34.0f) + 1.0f) * x, 289.0f));
}
static inline MVNT_OVERLOAD float4 permute(float4 x) {
    return floor(fmod(((x * 34.0f) + 1.0f) * x, 289.0f));
}

static inline MVNT_OVERLOAD float taylor_inv_sqrt(float r) {
    return 1.79284291400159f - 0.85373472095314f * r;
}
static inline MVNT_OVERLOAD float2 taylor_inv_sqrt(float2 r) {
    return 1.79284291400159f - 0.85373472095314f * r;
}
static inline MVNT_OVERLOAD float3 taylor_inv_sqrt(float3 r) {
    return 1.79284291400159f - 0.85373472095314f * r;
}
static inline MVNT_OVERLOAD float4 taylor_inv_sqrt(float4 r) {
    return 1.79284291400159f - 0.85373472095314f * r;
}

// compression = (scale, offset).
static inline MVNT_OVERLOAD float3 compress(float3 rgb, float2 compression) {
    return compression.x * rgb + compression.y;
}

// Log curve: forward 2^(in * slope - offset), inverse (log2(in) + offset) / slope. A zero slope
// has no inverse and leaves the value unchanged, as MVNT_None does.
static inline MVNT_OVERLOAD float linear_log(float in, float slope, float offset,
                                             MVNT_TransformDirection direction) {
    if (direction == MVNT_None || slope == 0.0f) {
        return in;
    }
    if (direction == MVNT_Forward) {
        return exp2(in * slope - offset);
    }
    return (log2(in) + offset) / slope;
}
static inline MVNT_OVERLOAD float2 linear_log(float2 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float2)(linear_log(in.x, slope, offset, direction),
                    linear_log(in.y, slope, offset, direction));
}
static inline MVNT_OVERLOAD float3 linear_log(float3 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float3)(linear_log(in.x, slope, offset, direction),
                    linear_log(in.y, slope, offset, direction),
                    linear_log(in.z, slope, offset, direction));
}
static inline MVNT_OVERLOAD float4 linear_log(float4 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float4)(linear_log(in.xyz, slope, offset, direction),
                    linear_log(in.w, slope, offset, direction));
}
// The opacity fades the curve in smoothly: 0 leaves the value, 1 applies the curve fully.
static inline MVNT_OVERLOAD float linear_log(float in, float slope, float offset,
                                             MVNT_TransformDirection direction, float opacity) {
    return mix(in, linear_log(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

// Power curve: forward in^slope, inverse in^(1 / slope); the offset is not used. A zero slope has
// no inverse and leaves the value unchanged.
static inline MVNT_OVERLOAD float linear_pow(float in, float slope, float offset,
                                             MVNT_TransformDirection direction) {
    (void)offset;
    if (direction == MVNT_None) {
        return in;
    }
    if (direction == MVNT_Forward) {
        return mvnt_pow(in, slope);
    }
    if (slope == 0.0f) {
        return in;
    }
    return mvnt_pow(in, 1.0f / slope);
}
static inline MVNT_OVERLOAD float2 linear_pow(float2 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float2)(linear_pow(in.x, slope, offset, direction),
                    linear_pow(in.y, slope, offset, direction));
}
static inline MVNT_OVERLOAD float3 linear_pow(float3 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float3)(linear_pow(in.x, slope, offset, direction),
                    linear_pow(in.y, slope, offset, direction),
                    linear_pow(in.z, slope, offset, direction));
}
static inline MVNT_OVERLOAD float4 linear_pow(float4 in, float slope, float offset,
                                              MVNT_TransformDirection direction) {
    return (float4)(linear_pow(in.xyz, slope, offset, direction),
                    linear_pow(in.w, slope, offset, direction));
}
static inline MVNT_OVERLOAD float linear_pow(float in, float slope, float offset,
                                             MVNT_TransformDirection direction, float opacity) {
    return mix(in, linear_pow(in, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
