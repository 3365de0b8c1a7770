// The shares of OpenCV's area reduction (cv::resize, INTER_AREA) along one axis, for reductions
// made outside it: the gates' straight from their 8-bit texels, and the view's on threads of its
// own. It lives here, the lowest library both link.
#pragma once

#include <cstddef>
#include <vector>

namespace morvanta::platform {

// One source texel's share of a reduced texel.
struct AreaTap {
    int to = 0;
    int from = 0;
    float share = 0.0f;
};

// The source texels each of the `to` reduced texels covers, as cv::resize takes it (the inverse of
// the inverse), to the last bit: whether a factor is whole decides its path.
double area_scale(int from, int to);

// The shares along one axis of `from` texels reduced to `to`, in cv::resize's order and
// arithmetic: each reduced texel covers from / to source texels, the partly covered ones at the
// ends by the part they lie in.
std::vector<AreaTap> area_taps(int from, int to);

// Where the taps of each of the `to` reduced texels begin in `taps`, and one past the last one's.
std::vector<std::size_t> first_taps(const std::vector<AreaTap>& taps, int to);

} // namespace morvanta::platform
