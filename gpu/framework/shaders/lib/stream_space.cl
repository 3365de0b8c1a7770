// The device form of a colour-space description. No kernel takes it whole (the stream transform
// gets its parts one by one); the host's encoder packs the same 240-byte layout.

typedef enum { MVNT_Pass = -1, MVNT_ColorSpace = 0, MVNT_Camera = 30 } MVNT_StreamSpace_Type;

typedef struct {
    MVNT_GammaParameters gamma;
    MVNT_LogParameters log;
} MVNT_StreamSpace_Params;

// Packed: the matrices follow the flag without the 64-byte alignment of float16.
typedef struct __attribute__((packed)) {
    uint is_identity;
    float16 cs_forward_matrix;
    float16 cs_inverse_matrix;
    MVNT_StreamSpace_Params cs_params;
} MVNT_StreamSpace_TransformFunc;

typedef struct {
    uint is_identity;
    MVNT_LutParameters forward;
    MVNT_LutParameters inverse;
} MVNT_StreamSpace_TransformLut;

typedef struct {
    MVNT_StreamSpace_Type type;
    uint expandable;
    MVNT_StreamSpace_TransformFunc transform_func;
    MVNT_StreamSpace_TransformLut transform_lut;
} MVNT_StreamSpace;

// Compile-time layout checks: a negative array size fails the build.
typedef char mvnt_check_transform_func_size[sizeof(MVNT_StreamSpace_TransformFunc) == 204 ? 1 : -1];
typedef char mvnt_check_stream_space_size[sizeof(MVNT_StreamSpace) == 240 ? 1 : -1];

// The defaults of a description: unit matrices, curves zero and off, LUTs off with one cell.
static inline float16 stream_matrix_transform_identity(void) {
    return (float16)(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                     0.0f, 0.0f, 1.0f);
}

static inline MVNT_StreamSpace_TransformFunc stream_space_transform_func_identity(void) {
    MVNT_StreamSpace_TransformFunc f;
    f.is_identity = 1;
    f.cs_forward_matrix = stream_matrix_transform_identity();
    f.cs_inverse_matrix = stream_matrix_transform_identity();
    f.cs_params.gamma.enabled = 0;
    f.cs_params.gamma.base = 0.0f;
    f.cs_params.gamma.lin_side_break = 0.0f;
    f.cs_params.gamma.lin_side_coeff = 0.0f;
    f.cs_params.gamma.lin_side_offset = 0.0f;
    f.cs_params.gamma.lin_side_slope = 0.0f;
    f.cs_params.gamma.gamma_side_break = 0.0f;
    f.cs_params.log.enabled = 0;
    f.cs_params.log.base = 0.0f;
    f.cs_params.log.log_side_slope = 0.0f;
    f.cs_params.log.log_side_offset = 0.0f;
    f.cs_params.log.lin_side_slope = 0.0f;
    f.cs_params.log.lin_side_offset = 0.0f;
    f.cs_params.log.lin_side_break = 0.0f;
    f.cs_params.log.log_side_break = 0.0f;
    f.cs_params.log.linear_slope = 0.0f;
    f.cs_params.log.linear_offset = 0.0f;
    f.cs_params.log.log2_base = 0.0f;
    return f;
}

static inline MVNT_StreamSpace_TransformLut stream_space_transform_lut_identity(void) {
    MVNT_StreamSpace_TransformLut l;
    l.is_identity = 1;
    l.forward.enabled = 0;
    l.forward.size = 1;
    l.forward.channels = 4;
    l.inverse = l.forward;
    return l;
}
