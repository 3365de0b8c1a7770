// Gamma and log curve parameters of an sRGB-like and a camera-log-like space, for the tests of
// the stream transform's curves.
#pragma once

#include "core/states/stream_space.h"

#include <cmath>

namespace morvanta::test {

inline MVNT_GammaParameters test_gamma() {
    MVNT_GammaParameters p;
    p.enabled = 1;
    p.base = 2.4f;
    p.lin_side_break = 0.04f;
    p.lin_side_coeff = 1.0f / 12.92f;
    p.lin_side_offset = 0.055f;
    p.lin_side_slope = 1.055f;
    p.gamma_side_break = 0.003f;
    return p;
}

inline MVNT_LogParameters test_log() {
    MVNT_LogParameters p;
    p.enabled = 1;
    p.base = 10.0f;
    p.log2_base = std::log2(10.0f);
    p.log_side_slope = 0.25f;
    p.log_side_offset = 0.6f;
    p.lin_side_slope = 0.9f;
    p.lin_side_offset = 0.05f;
    p.lin_side_break = 0.01f;
    p.log_side_break = 0.15f;
    p.linear_slope = 4.0f;
    p.linear_offset = 0.1f;
    return p;
}

} // namespace morvanta::test
