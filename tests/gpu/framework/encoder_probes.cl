// Probe kernels that write back the arguments they received; the types are the host's copies
// of the packed layouts, so the encoder is checked against the compiler's own.
typedef struct {
    float e[9];
} Matrix3x3;

typedef struct {
    uint enabled;
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
} GammaParameters;

typedef struct {
    uint enabled;
    float base, log_side_slope, log_side_offset, lin_side_slope, lin_side_offset, lin_side_break,
        log_side_break, linear_slope, linear_offset, log2_base;
} LogParameters;

typedef struct {
    uint enabled, size, channels;
} LutParameters;

typedef struct __attribute__((packed)) {
    uint is_identity;
    float16 cs_forward_matrix;
    float16 cs_inverse_matrix;
    GammaParameters gamma;
    LogParameters log;
} TransformFunc;

typedef struct {
    uint is_identity;
    LutParameters forward, inverse;
} TransformLut;

typedef struct {
    int type;
    uint expandable;
    TransformFunc transform_func;
    TransformLut transform_lut;
} StreamSpace;

__kernel void probe_vectors(float2 f2, float3 f3, float4 f4, int2 i2, int3 i3, int4 i4, uint2 u2,
                            uint3 u3, uint4 u4, int2 b2, int3 b3, int4 b4, int flag, float cut,
                            float mapped, __global float* floats, __global int* ints) {
    vstore2(f2, 0, floats);
    vstore3(f3, 0, floats + 2);
    vstore4(f4, 0, floats + 5);
    floats[9] = cut;
    floats[10] = mapped;
    vstore2(i2, 0, ints);
    vstore3(i3, 0, ints + 2);
    vstore4(i4, 0, ints + 5);
    vstore2(as_int2(u2), 0, ints + 9);
    vstore3(as_int3(u3), 0, ints + 11);
    vstore4(as_int4(u4), 0, ints + 14);
    vstore2(b2, 0, ints + 18);
    vstore3(b3, 0, ints + 20);
    vstore4(b4, 0, ints + 23);
    ints[27] = flag;
}

__kernel void probe_matrices(float16 m44, Matrix3x3 m33, float4 m22, __global float* out) {
    vstore16(m44, 0, out);
    for (int i = 0; i < 9; ++i) {
        out[16 + i] = m33.e[i];
    }
    vstore4(m22, 0, out + 25);
}

__kernel void probe_stream_space(StreamSpace space, __global float* out, __global uint* layout) {
    out[0] = (float)space.type;
    out[1] = (float)space.expandable;
    out[2] = (float)space.transform_func.is_identity;
    vstore16(space.transform_func.cs_forward_matrix, 0, out + 3);
    vstore16(space.transform_func.cs_inverse_matrix, 0, out + 19);
    out[35] = space.transform_func.gamma.base;
    out[36] = space.transform_func.gamma.gamma_side_break;
    out[37] = space.transform_func.log.log_side_slope;
    out[38] = space.transform_func.log.log2_base;
    out[39] = (float)space.transform_lut.is_identity;
    out[40] = (float)space.transform_lut.forward.enabled;
    out[41] = (float)space.transform_lut.forward.size;
    out[42] = (float)space.transform_lut.inverse.channels;
    layout[0] = sizeof(StreamSpace);
    layout[1] = __builtin_offsetof(StreamSpace, transform_lut);
}
