// The film gate and perforation pictures the program carries: 42 sets of PNG files, six per
// gate of the catalogue (the Normal, Sharp, Rounded and OFF shapes, then the Negative and
// Positive perforation strips). Built once, then constant; readers only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvanta {

// One whole PNG file.
using EncodedImage = std::span<const std::uint8_t>;

// Interchangeable variants of one picture (ten, or one for the OFF shape).
struct GateImageSet {
    std::vector<EncodedImage> images;

    std::size_t size() const { return images.size(); }
};

inline constexpr std::size_t kGateImageSetCount = 42;
inline constexpr std::size_t kGateImageSetsPerGate = 6;

// The sets in build order: gate 0's six roles, then gate 1's, and so on. Made by the first
// call; a repeated set holds the same bytes as the one it repeats.
const std::vector<GateImageSet>& gate_image_sets();

// The set of a gate's role (0 Normal, 1 Sharp, 2 Rounded, 3 OFF, 4 Negative, 5 Positive).
const GateImageSet& gate_image_set(std::size_t gate, std::size_t role);

} // namespace morvanta
