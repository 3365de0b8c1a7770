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

// Whether every title is the table's and they come in its order; titles of panels that are not
// built may be missing.
inline bool inColumnOrder(const std::vector<std::string>& titles) {
    auto next = kColumnTitles.begin();
    for (const std::string& title : titles) {
        next = std::find(next, kColumnTitles.end(), title);
        if (next == kColumnTitles.end()) {
            return false;
        }
        ++next;
    }
    return !titles.empty();
}

} // namespace morvanta::test
