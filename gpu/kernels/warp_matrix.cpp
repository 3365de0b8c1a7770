/*
 * Moves the corners of the unit square by the given offsets and lets OpenCV solve for the
 * perspective matrix between the two squares.
 */
#include "gpu/kernels/warp_matrix.h"

#include <opencv2/imgproc.hpp>

namespace morvanta {

std::array<float, 9> make_warp_matrix(const std::array<float, 8>& c, bool apply) {
    cv::Point2f to[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    if (apply) {
        // The single-precision rounding of (value + 1) - 1 is part of the stored result.
        const float c1 = (c[1] + 1.0f) - 1.0f;
        const float c2 = (c[2] + 1.0f) - 1.0f;
        const float c3 = (c[3] + 1.0f) - 1.0f;
        // With c[0] = c[1] = 0.1 the top-left corner (0, 1) moves to (0.1, 0.9).
        to[0] = {c[0], 1.0f - c1};
        to[1] = {1.0f - c2, 1.0f - c3};
        to[2] = {1.0f - c[4], c[5]};
        to[3] = {c[6], c[7]};
    }
    const cv::Point2f from[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // Corners are paired by position, so both arrays must keep one order.
    const cv::Mat m = cv::getPerspectiveTransform(from, to, cv::DECOMP_LU);
    std::array<float, 9> out{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Row 0, column 2 lands in out[6].
            out[3 * col + row] = static_cast<float>(m.at<double>(row, col));
        }
    }
    return out;
}

} // namespace morvanta
