// Host copies of the colour constants of the OpenCL program (same names and values). The vector
// constants have internal linkage: each unit that includes this header builds its own.
#pragma once

#include "core/states/vector_types.h"

namespace morvanta::math {

// Luma weights of Rec.709 primaries: luminance is the dot product with them.
const float3 kVEX_Y_YUV_factor = {0.2125f, 0.7154f, 0.0721f};
// Luma weights of YCbCr (Rec.601).
const float3 kVEX_Y_YCbCr_factor = {0.299f, 0.587f, 0.114f};
// The plain mean of R, G and B; the weights sum to 0.9999, as the kernels expect.
const float3 kVEX_Y_mean_factor = {0.3333f, 0.3333f, 0.3333f};

// Exponent of the sRGB transfer curve in both directions.
inline constexpr float kVEX_RGB2SRGB_Gamma = 2.4f;

// Reference white of the XYZ to CIELAB conversion.
inline constexpr float kVEX_Cielab_X = 95.047f;
inline constexpr float kVEX_Cielab_Y = 100.000f;
inline constexpr float kVEX_Cielab_Z = 108.883f;

} // namespace morvanta::math
