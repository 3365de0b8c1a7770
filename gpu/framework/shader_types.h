// Host forms of the enumerations the generic filter kernels take as int arguments; the values
// are those of the OpenCL program's declarations (MVNT_InterpolationMode is with ResampleKernel).
#pragma once

#include <cstdint>

enum MVNT_EdgeMode : std::int32_t {
    MVNT_ADDRESS_CLAMP = 0,
    MVNT_ADDRESS_BORDER = 1,
    MVNT_ADDRESS_WRAP = 2,
};

enum MVNT_BlendingMode : std::int32_t {
    MVNT_Normal = 0,
    MVNT_Luminosity = 1,
    MVNT_Color = 2,
    MVNT_Mix = 3,
    MVNT_Overlay = 4,
    MVNT_Min = 5,
    MVNT_Max = 6,
    MVNT_Add = 7,
    MVNT_Subtract = 8,
};

enum MVNT_TransformDirection : std::int32_t {
    MVNT_Forward = 0,
    MVNT_Inverse = 1,
    MVNT_None = 2,
};

enum MVNT_TransformType : std::int32_t {
    MVNT_log_linear = 0,
    MVNT_pow_linear = 1,
};
