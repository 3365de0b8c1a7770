// Construction, conversion and C-library spellings of the OpenCL built-in math, so kernels can
// be written as for the host. All single precision; the vector forms work per component.

static inline MVNT_OVERLOAD float2 make_float2(float x, float y) {
    return (float2)(x, y);
}
static inline MVNT_OVERLOAD float3 make_float3(float x, float y, float z) {
    return (float3)(x, y, z);
}
static inline MVNT_OVERLOAD float4 make_float4(float x, float y, float z, float w) {
    return (float4)(x, y, z, w);
}

static inline MVNT_OVERLOAD float2 to_float2(float value) {
    return (float2)(value);
}
static inline MVNT_OVERLOAD float2 to_float2(int value) {
    return (float2)((float)value);
}
static inline MVNT_OVERLOAD float2 to_float2(uint value) {
    return (float2)((float)value);
}
static inline MVNT_OVERLOAD float2 to_float2(int2 value) {
    return convert_float2(value);
}
static inline MVNT_OVERLOAD float2 to_float2(uint2 value) {
    return convert_float2(value);
}

static inline MVNT_OVERLOAD float3 to_float3(float value) {
    return (float3)(value);
}
static inline MVNT_OVERLOAD float3 to_float3(int value) {
    return (float3)((float)value);
}
static inline MVNT_OVERLOAD float3 to_float3(uint value) {
    return (float3)((float)value);
}
static inline MVNT_OVERLOAD float3 to_float3(int3 value) {
    return convert_float3(value);
}
static inline MVNT_OVERLOAD float3 to_float3(uint3 value) {
    return convert_float3(value);
}
static inline MVNT_OVERLOAD float3 to_float3(float4 value) {
    return value.xyz;
}

static inline MVNT_OVERLOAD float4 to_float4(float value) {
    return (float4)(value);
}
static inline MVNT_OVERLOAD float4 to_float4(int value) {
    return (float4)((float)value);
}
static inline MVNT_OVERLOAD float4 to_float4(uint value) {
    return (float4)((float)value);
}
static inline MVNT_OVERLOAD float4 to_float4(int4 value) {
    return convert_float4(value);
}
static inline MVNT_OVERLOAD float4 to_float4(uint4 value) {
    return convert_float4(value);
}
static inline MVNT_OVERLOAD float4 to_float4(float3 value, float w) {
    return (float4)(value, w);
}

static inline MVNT_OVERLOAD int2 to_int2(int value) {
    return (int2)(value);
}
static inline MVNT_OVERLOAD int2 to_int2(uint value) {
    return (int2)((int)value);
}
static inline MVNT_OVERLOAD int2 to_int2(float value) {
    return (int2)((int)value);
}
static inline MVNT_OVERLOAD int2 to_int2(float2 value) {
    return convert_int2(value);
}
static inline MVNT_OVERLOAD int2 to_int2(uint2 value) {
    return convert_int2(value);
}

static inline MVNT_OVERLOAD int3 to_int3(int value) {
    return (int3)(value);
}
static inline MVNT_OVERLOAD int3 to_int3(uint value) {
    return (int3)((int)value);
}
static inline MVNT_OVERLOAD int3 to_int3(float value) {
    return (int3)((int)value);
}
static inline MVNT_OVERLOAD int3 to_int3(float3 value) {
    return convert_int3(value);
}
static inline MVNT_OVERLOAD int3 to_int3(uint3 value) {
    return convert_int3(value);
}

static inline MVNT_OVERLOAD int4 to_int4(int value) {
    return (int4)(value);
}
static inline MVNT_OVERLOAD int4 to_int4(uint value) {
    return (int4)((int)value);
}
static inline MVNT_OVERLOAD int4 to_int4(float value) {
    return (int4)((int)value);
}
static inline MVNT_OVERLOAD int4 to_int4(float4 value) {
    return convert_int4(value);
}
static inline MVNT_OVERLOAD int4 to_int4(uint4 value) {
    return convert_int4(value);
}

static inline MVNT_OVERLOAD uint2 to_uint2(uint value) {
    return (uint2)(value);
}
static inline MVNT_OVERLOAD uint2 to_uint2(int value) {
    return (uint2)((uint)value);
}
static inline MVNT_OVERLOAD uint2 to_uint2(float2 value) {
    return convert_uint2(value);
}
static inline MVNT_OVERLOAD uint2 to_uint2(int2 value) {
    return convert_uint2(value);
}

static inline MVNT_OVERLOAD uint3 to_uint3(uint value) {
    return (uint3)(value);
}
static inline MVNT_OVERLOAD uint3 to_uint3(int value) {
    return (uint3)((uint)value);
}
static inline MVNT_OVERLOAD uint3 to_uint3(float3 value) {
    return convert_uint3(value);
}
static inline MVNT_OVERLOAD uint3 to_uint3(int3 value) {
    return convert_uint3(value);
}

static inline MVNT_OVERLOAD uint4 to_uint4(uint value) {
    return (uint4)(value);
}
static inline MVNT_OVERLOAD uint4 to_uint4(int value) {
    return (uint4)((uint)value);
}
static inline MVNT_OVERLOAD uint4 to_uint4(float4 value) {
    return convert_uint4(value);
}
static inline MVNT_OVERLOAD uint4 to_uint4(int4 value) {
    return convert_uint4(value);
}

static inline MVNT_OVERLOAD float powf(float a, float b) {
    return mvnt_pow(a, b);
}
static inline MVNT_OVERLOAD float2 powf(float2 a, float2 b) {
    return mvnt_pow(a, b);
}
static inline MVNT_OVERLOAD float3 powf(float3 a, float3 b) {
    return mvnt_pow(a, b);
}
static inline MVNT_OVERLOAD float4 powf(float4 a, float4 b) {
    return mvnt_pow(a, b);
}
// pow with one result on every device: OpenCL leaves a negative base undefined, here it counts as
// 0 (so 0 for a positive exponent, 1 for 0, infinity for a negative one).
static inline MVNT_OVERLOAD float pow_defined(float a, float b) {
    return mvnt_pow(fmax(a, 0.0f), b);
}
static inline MVNT_OVERLOAD float3 pow_defined(float3 a, float3 b) {
    return mvnt_pow(fmax(a, (float3)(0.0f)), b);
}
static inline MVNT_OVERLOAD float4 pow_defined(float4 a, float4 b) {
    return mvnt_pow(fmax(a, (float4)(0.0f)), b);
}
// smoothstep with one result on every device: OpenCL leaves edges that do not rise undefined,
// here they make a step at e0.
static inline MVNT_OVERLOAD float smoothstep_defined(float e0, float e1, float x) {
    if (!(e0 < e1)) {
        return x < e0 ? 0.0f : 1.0f;
    }
    const float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
static inline MVNT_OVERLOAD float4 smoothstep_defined(float e0, float e1, float4 x) {
    return (float4)(smoothstep_defined(e0, e1, x.x), smoothstep_defined(e0, e1, x.y),
                    smoothstep_defined(e0, e1, x.z), smoothstep_defined(e0, e1, x.w));
}
static inline MVNT_OVERLOAD float log2f(float a) {
    return log2(a);
}
static inline MVNT_OVERLOAD float2 log2f(float2 a) {
    return log2(a);
}
static inline MVNT_OVERLOAD float3 log2f(float3 a) {
    return log2(a);
}
static inline MVNT_OVERLOAD float4 log2f(float4 a) {
    return log2(a);
}
static inline MVNT_OVERLOAD float log10f(float a) {
    return log10(a);
}
static inline MVNT_OVERLOAD float2 log10f(float2 a) {
    return log10(a);
}
static inline MVNT_OVERLOAD float3 log10f(float3 a) {
    return log10(a);
}
static inline MVNT_OVERLOAD float4 log10f(float4 a) {
    return log10(a);
}

static inline MVNT_OVERLOAD float fminf(float a, float b) {
    return fmin(a, b);
}
static inline MVNT_OVERLOAD float2 fminf(float2 a, float2 b) {
    return fmin(a, b);
}
static inline MVNT_OVERLOAD float3 fminf(float3 a, float3 b) {
    return fmin(a, b);
}
static inline MVNT_OVERLOAD float4 fminf(float4 a, float4 b) {
    return fmin(a, b);
}
static inline MVNT_OVERLOAD float fmaxf(float a, float b) {
    return fmax(a, b);
}
static inline MVNT_OVERLOAD float2 fmaxf(float2 a, float2 b) {
    return fmax(a, b);
}
static inline MVNT_OVERLOAD float3 fmaxf(float3 a, float3 b) {
    return fmax(a, b);
}
static inline MVNT_OVERLOAD float4 fmaxf(float4 a, float4 b) {
    return fmax(a, b);
}
static inline MVNT_OVERLOAD float floorf(float a) {
    return floor(a);
}
static inline MVNT_OVERLOAD float2 floorf(float2 a) {
    return floor(a);
}
static inline MVNT_OVERLOAD float3 floorf(float3 a) {
    return floor(a);
}
static inline MVNT_OVERLOAD float4 floorf(float4 a) {
    return floor(a);
}
static inline MVNT_OVERLOAD float fmodf(float a, float b) {
    return fmod(a, b);
}
static inline MVNT_OVERLOAD float2 fmodf(float2 a, float2 b) {
    return fmod(a, b);
}
static inline MVNT_OVERLOAD float3 fmodf(float3 a, float3 b) {
    return fmod(a, b);
}
static inline MVNT_OVERLOAD float4 fmodf(float4 a, float4 b) {
    return fmod(a, b);
}

static inline MVNT_OVERLOAD float fracf(float v) {
    return v - floor(v);
}
static inline MVNT_OVERLOAD float2 fracf(float2 v) {
    return v - floor(v);
}
static inline MVNT_OVERLOAD float3 fracf(float3 v) {
    return v - floor(v);
}
static inline MVNT_OVERLOAD float4 fracf(float4 v) {
    return v - floor(v);
}
// The one-argument form next to the built-in fract (value, pointer to the whole part).
static inline MVNT_OVERLOAD float fract(float v) {
    return fracf(v);
}
static inline MVNT_OVERLOAD float2 fract(float2 v) {
    return fracf(v);
}
static inline MVNT_OVERLOAD float3 fract(float3 v) {
    return fracf(v);
}
