// Gamma and log curve parameters of an sRGB-like and a camera-log-like space, and a LUT that
// returns its lookup coordinate, for the tests of the stream transform.
#pragma once

#include "core/states/stream_space.h"

#include <cmath>
#include <vector>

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

// A LUT of edge 2 whose corners hold themselves: reading it returns the lookup coordinate.
inline const std::vector<float>& corner_cube() {
    static const std::vector<float> cells = [] {
        std::vector<float> values;
        for (int z = 0; z < 2; ++z) {
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 2; ++x) {
                    values.insert(values.end(), {float(x), float(y), float(z), 1.0f});
                }
            }
        }
        return values;
    }();
    return cells;
}

} // namespace morvanta::test
