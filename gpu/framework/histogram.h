// A histogram result: `channels` columns of `size` bins each (here R, G, B and luminance, 256
// bins), holding pixel counts. A plain value; any thread may copy it.
#pragma once

#include <cstddef>
#include <vector>

namespace morvanta {

struct Histogram {
    std::size_t size = 0;
    std::size_t channels = 4;
    std::vector<std::vector<float>> columns;

    // Every bin 0.
    Histogram(std::size_t channels, std::size_t size);
    Histogram(const Histogram& other);
    // Leaves `other` with size 0, channels 4 and no columns.
    Histogram(Histogram&& other) noexcept;
    Histogram& operator=(const Histogram& other);
    // One list per channel; size becomes the first list's length. An empty list of lists only
    // clears the columns.
    Histogram& operator=(const std::vector<std::vector<float>>& lists);

    // A copy of one column; an index out of range throws std::out_of_range.
    std::vector<float> get_channel(std::size_t index) const;
    // Scales a column by x / its largest value, so its peak becomes x; a column of zeros stays
    // zero. An index out of range or an empty column throws std::out_of_range.
    void scale_channel(std::size_t index, float x);
};

} // namespace morvanta
