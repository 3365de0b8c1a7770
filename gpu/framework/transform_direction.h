// Host form of the device's MVNT_TransformDirection, passed to kernels as a 32-bit value.
#pragma once

#include <cstdint>

enum MVNT_TransformDirection : std::int32_t {
    MVNT_Forward = 0, // colour space to working encoding
    MVNT_Inverse = 1, // working encoding to colour space
    MVNT_None = 2,
};
