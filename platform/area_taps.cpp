/*
 * Lists, for one axis, the source texels each reduced texel averages and their weights, grouped by
 * reduced texel in rising order, which first_taps relies on to index them.
 */
#include "platform/area_taps.h"

#include <algorithm>
#include <cmath>

namespace morvanta::platform {

double area_scale(int from, int to) {
    return 1.0 / (static_cast<double>(to) / static_cast<double>(from));
}

std::vector<AreaTap> area_taps(int from, int to) {
    const double scale = area_scale(from, to);
    std::vector<AreaTap> taps;
    taps.reserve(static_cast<std::size_t>(from) + static_cast<std::size_t>(to) * 2);
    // From 5 to 2 the scale is 2.5: texel 0 takes 0.4, 0.4 and 0.2 of sources 0 to 2, texel 1
    // takes 0.2, 0.4 and 0.4 of sources 2 to 4.
    for (int d = 0; d < to; ++d) {
        const double start = d * scale;
        const double end = start + scale;
        const double cell = std::min(scale, from - start);
        int first = static_cast<int>(std::ceil(start));
        const int last = std::min(static_cast<int>(std::floor(end)), from - 1);
        first = std::min(first, last);
        // An overlap of a thousandth of a texel or less gets no tap, so rounding in start brings
        // in no stray neighbour.
        if (first - start > 1e-3) {
            taps.push_back({d, first - 1, static_cast<float>((first - start) / cell)});
        }
        for (int s = first; s < last; ++s) {
            taps.push_back({d, s, static_cast<float>(1.0 / cell)});
        }
        if (end - last > 1e-3) {
            taps.push_back(
                {d, last, static_cast<float>(std::min(std::min(end - last, 1.0), cell) / cell)});
        }
    }
    return taps;
}

std::vector<std::size_t> first_taps(const std::vector<AreaTap>& taps, int to) {
    std::vector<std::size_t> first(static_cast<std::size_t>(to) + 1, taps.size());
    // Going backwards, the lowest index of each texel is written last and stays: 0, 3, 6 for 5
    // reduced to 2.
    for (std::size_t i = taps.size(); i-- > 0;) {
        first[static_cast<std::size_t>(taps[i].to)] = i;
    }
    return first;
}

} // namespace morvanta::platform
