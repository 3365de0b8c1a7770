// Host forms of the colour-space description that the OpenCL program declares as
// MVNT_StreamSpace. The curve parameter records are passed to kernels by value, so their layout
// must match the device's; the LUT descriptor adds a host pointer the device form lacks.
#pragma once

#include <armadillo>

#include <cstddef>
#include <cstdint>

enum MVNT_StreamSpace_Type : std::int32_t {
    MVNT_Pass = -1,
    MVNT_ColorSpace = 0,
    MVNT_Camera = 30,
};

struct MVNT_GammaParameters {
    std::uint32_t enabled = 0;
    float base = 0.0f;
    float lin_side_break = 0.0f;
    float lin_side_coeff = 0.0f;
    float lin_side_offset = 0.0f;
    float lin_side_slope = 0.0f;
    float gamma_side_break = 0.0f;
};

struct MVNT_LogParameters {
    std::uint32_t enabled = 0;
    float base = 0.0f;
    float log_side_slope = 0.0f;
    float log_side_offset = 0.0f;
    float lin_side_slope = 0.0f;
    float lin_side_offset = 0.0f;
    float lin_side_break = 0.0f;
    float log_side_break = 0.0f;
    float linear_slope = 0.0f;
    float linear_offset = 0.0f;
    float log2_base = 0.0f;
};

struct MVNT_StreamSpace_Params {
    MVNT_GammaParameters gamma;
    MVNT_LogParameters log;
};

// The texel a disabled LUT descriptor points at.
inline constexpr float kMVNT_EmptyLutTexel[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The device form is the first three members (12 bytes); `data` (size^3 x channels floats) is
// the host's alone.
struct MVNT_LutParameters {
    std::uint32_t enabled = 0;
    std::uint32_t size = 1;
    std::uint32_t channels = 4;
    const float* data = kMVNT_EmptyLutTexel;
};

struct MVNT_StreamSpace_TransformFunc {
    std::uint32_t is_identity = 1;
    arma::fmat44 cs_forward_matrix = arma::fmat44(arma::fill::eye);
    arma::fmat44 cs_inverse_matrix = arma::fmat44(arma::fill::eye);
    MVNT_StreamSpace_Params cs_params;
};

struct MVNT_StreamSpace_TransformLut {
    std::uint32_t is_identity = 1;
    MVNT_LutParameters forward;
    MVNT_LutParameters inverse;
};

struct MVNT_StreamSpace {
    MVNT_StreamSpace_Type type = MVNT_ColorSpace;
    std::uint32_t expandable = 0;
    MVNT_StreamSpace_TransformFunc transform_func;
    MVNT_StreamSpace_TransformLut transform_lut;
};

static_assert(sizeof(MVNT_StreamSpace_Type) == 4);
static_assert(sizeof(MVNT_GammaParameters) == 28);
static_assert(offsetof(MVNT_GammaParameters, gamma_side_break) == 24);
static_assert(sizeof(MVNT_LogParameters) == 44);
static_assert(offsetof(MVNT_LogParameters, log2_base) == 40);
static_assert(sizeof(MVNT_StreamSpace_Params) == 72);
static_assert(offsetof(MVNT_StreamSpace_Params, log) == 28);
static_assert(offsetof(MVNT_LutParameters, channels) + sizeof(std::uint32_t) == 12);
