// The titles of the finished tools column, top to bottom, which the column tests hold the
// registered panels to.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::test {

inline constexpr std::array<std::string_view, 14> kColumnTitles = {
    "Source",   "Film Profile", "Film Developer", "Film Compression",
    "Expand",   "Print",        "Color Head",     "Film Grain",
    "Halation", "Bloom",        "Film Damage",    "Overscan",
    "Vignette", "Output"};

// Whether the titles are the table's, all of them, in its order.
inline bool inColumnOrder(const std::vector<std::string>& titles) {
    return std::equal(titles.begin(), titles.end(), kColumnTitles.begin(), kColumnTitles.end());
}

} // namespace morvanta::test
