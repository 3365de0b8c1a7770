// What an encoded JPEG, PNG or TIFF file says of itself before any pixel is decoded: its format,
// from the signature, and its size, from the frame header, IHDR or first IFD. Readers use it to
// refuse foreign bytes and sizes they will not allocate. Pure and thread-safe.
#pragma once

#include "core/states/expected.h"

#include <cstdint>
#include <span>
#include <string>

namespace morvanta {

enum class ImageFormat { jpeg, png, tiff };

struct ImageHeader {
    ImageFormat format = ImageFormat::png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// The format named as a user reads it ("JPEG").
std::string image_format_name(ImageFormat format);

// Refuses, with a text a user can read, bytes whose signature is none of the three ("not an
// image", code 300) and a header that is cut short, malformed or gives no size ("damaged",
// code 400). For a JPEG the size is the first frame header's (a thumbnail inside an APP segment
// is skipped with its segment); for a TIFF the first image's.
expected<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes);

} // namespace morvanta
