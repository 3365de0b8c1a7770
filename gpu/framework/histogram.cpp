/*
 * Stores a histogram as one float vector per channel, with the bin and channel counts in separate
 * fields that do not follow later direct changes to the vectors.
 */
#include "gpu/framework/histogram.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvanta {

Histogram::Histogram(std::size_t channels_count, std::size_t bins)
    : size(bins)
    , channels(channels_count)
    , columns(channels_count, std::vector<float>(bins, 0.0f)) {}

Histogram::Histogram(const Histogram& other) = default;

Histogram::Histogram(Histogram&& other) noexcept
    : size(std::exchange(other.size, 0))
    , channels(std::exchange(other.channels, 4))
    , columns(std::exchange(other.columns, {})) {}

Histogram& Histogram::operator=(const Histogram& other) = default;

Histogram& Histogram::operator=(const std::vector<std::vector<float>>& lists) {
    columns.resize(lists.size());
    // front() below needs at least one list; on this path size and channels keep their earlier
    // values.
    if (lists.empty()) {
        return *this;
    }
    size = lists.front().size();
    channels = lists.size();
    std::copy(lists.begin(), lists.end(), columns.begin());
    return *this;
}

std::vector<float> Histogram::get_channel(std::size_t index) const {
    return columns.at(index);
}

void Histogram::scale_channel(std::size_t index, float x) {
    std::vector<float>& column = columns.at(index);
    if (column.empty()) {
        throw std::out_of_range("Histogram channel " + std::to_string(index) + " is empty");
    }
    const float peak = *std::max_element(column.begin(), column.end());
    // Keeps the division below away from zero. With x = 1 a column {2, 8, 4} has the peak 8 and
    // becomes {0.25, 1, 0.5}.
    if (peak <= 0.0f) {
        return;
    }
    for (float& bin : column) {
        bin *= x / peak;
    }
}

} // namespace morvanta
