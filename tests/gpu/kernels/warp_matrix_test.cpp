// The patch warp matrix on the host: the identity when off, and each corner of the output
// square sampling its inset corner when evaluated the way the patch kernels evaluate it.
#include "gpu/kernels/warp_matrix.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using morvanta::make_warp_matrix;

constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The sampled point for output (u, v), v down, as the patch kernels compute it.
std::array<double, 2> warp(const std::array<float, 9>& w, double u, double v) {
    const double wx = u, wy = 1.0 - v;
    const double d = w[2] * wx + w[5] * wy + w[8];
    return {(w[0] * wx + w[3] * wy + w[6]) / d, 1.0 - (w[1] * wx + w[4] * wy + w[7]) / d};
}

TEST(WarpMatrix, IsTheIdentityWhenOffOrWithoutOffsets) {
    const std::array<float, 8> offsets = {0.1f, -0.2f, 0.3f, 0.05f, -0.4f, 0.2f, 0.15f, -0.1f};
    for (const auto& [name, matrix] : {
             std::pair{"apply clear", make_warp_matrix(offsets, false)},
             std::pair{"zero offsets", make_warp_matrix({}, true)},
         }) {
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(matrix[i], kIdentity[i], 1e-7) << name << " element " << i;
        }
    }
}

TEST(WarpMatrix, EachCornerSamplesItsInsetCorner) {
    const std::array<std::array<float, 8>, 3> cases = {{
        {0.1f, 0.2f, 0.05f, 0.15f, 0.2f, 0.1f, 0.0f, 0.3f},
        // The random offsets are centred on -0.2: corners pushed outwards.
        {-0.2f, -0.35f, -0.05f, -0.4f, -0.1f, -0.25f, -0.3f, 0.02f},
        {0.3f, 0.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.3f},
    }};
    for (const auto& c : cases) {
        const std::array<float, 9> m = make_warp_matrix(c, true);
        // Output corner (u, v) and where it must read.
        const struct {
            double u, v, x, y;
        } corners[] = {
            {0, 0, c[0], c[1]},
            {1, 0, 1.0 - c[2], c[3]},
            {1, 1, 1.0 - c[4], 1.0 - c[5]},
            {0, 1, c[6], 1.0 - c[7]},
        };
        for (const auto& corner : corners) {
            const auto p = warp(m, corner.u, corner.v);
            EXPECT_NEAR(p[0], corner.x, 1e-5) << "corner " << corner.u << ", " << corner.v;
            EXPECT_NEAR(p[1], corner.y, 1e-5) << "corner " << corner.u << ", " << corner.v;
        }
    }
}

} // namespace
