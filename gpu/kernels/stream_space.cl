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
