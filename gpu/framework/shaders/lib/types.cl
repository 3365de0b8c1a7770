// Types the host passes to kernels by value. The host declares the same layouts and checks their
// sizes, so a change here must be made there too.

typedef enum {
    MVNT_ADDRESS_CLAMP = 0,
    MVNT_ADDRESS_BORDER = 1,
    MVNT_ADDRESS_WRAP = 2
} MVNT_EdgeMode;

typedef enum {
    MVNT_Normal = 0,
    MVNT_Luminosity = 1,
    MVNT_Color = 2,
    MVNT_Mix = 3,
    MVNT_Overlay = 4,
    MVNT_Min = 5,
    MVNT_Max = 6,
    MVNT_Add = 7,
    MVNT_Subtract = 8
} MVNT_BlendingMode;

typedef enum {
    MVNT_Bilinear = 0,
    MVNT_Bicubic = 1,
    MVNT_Smooth_Bicubic = 2,
    MVNT_BoxAverage = 3
} MVNT_InterpolationMode;

typedef enum { MVNT_Forward = 0, MVNT_Inverse = 1, MVNT_None = 2 } MVNT_TransformDirection;

typedef enum { MVNT_log_linear = 0, MVNT_pow_linear = 1 } MVNT_TransformType;

// 28 bytes.
typedef struct {
    uint enabled;
    float base;
    float lin_side_break;
    float lin_side_coeff;
    float lin_side_offset;
    float lin_side_slope;
    float gamma_side_break;
} MVNT_GammaParameters;

// 44 bytes.
typedef struct {
    uint enabled;
    float base;
    float log_side_slope;
    float log_side_offset;
    float lin_side_slope;
    float lin_side_offset;
    float lin_side_break;
    float log_side_break;
    float linear_slope;
    float linear_offset;
    float log2_base;
} MVNT_LogParameters;

// 12 bytes.
typedef struct {
    uint enabled;
    uint size;
    uint channels;
} MVNT_LutParameters;
