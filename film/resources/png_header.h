// What a PNG file says of itself without decoding its pixels: the size and format from its
// header, after its chunk structure and checksums have been verified through to the end.
#pragma once

#include "core/states/expected.h"

#include <cstdint>
#include <span>

namespace morvanta {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
};

// Refuses (code 400) a file that is not a PNG, is cut short, fails a chunk checksum or lacks
// image data, and (code 300) a header of a depth and colour type PNG does not define.
expected<PngHeader> read_png_header(std::span<const std::uint8_t> file);

} // namespace morvanta
