/*
 * Recognises an image by its first bytes and hands it to the parser for that format, which reads
 * just enough of the structure to find width and height. The parsers work directly on the caller's
 * bytes and check the remaining length before they read a field, so truncated input ends in an
 * error value instead of a read past the end. They rely on read_image_header having matched the
 * signature first.
 */
#include "gpu/framework/image_header.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace morvanta {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The size test comes first, so input shorter than the prefix, including empty input, gives false
// without being read.
bool starts_with(Bytes bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The reason is placed after the format name, so it has to read on from it, as in "its PNG header
// is cut short.".
std::unexpected<Error> damaged(ImageFormat format, const std::string& why) {
    return std::unexpected(
        Error{ErrorCode::failed,
              "The image is damaged: its " + image_format_name(format) + " " + why + "."});
}

// Reads two bytes with the high one first, whatever the byte order of the host; the caller makes
// sure that both exist.
std::uint32_t big16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t big32(const std::uint8_t* p) {
    return (big16(p) << 16) | big16(p + 2);
}

// Frame headers of every coding process; C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// conditioning) share the range.
bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments from the start of image to the first frame header.
expected<ImageHeader> jpeg_header(Bytes bytes) {
    const ImageFormat jpeg = ImageFormat::jpeg;
    // Skips the two-byte start of image marker, which the signature has already matched.
    std::size_t at = 2;
    while (true) {
        if (at >= bytes.size()) {
            return damaged(jpeg, "file ends before its frame header");
        }
        if (bytes[at] != 0xFF) {
            return damaged(jpeg, "segments are broken");
        }
        while (at < bytes.size() && bytes[at] == 0xFF) {
            ++at; // fill bytes
        }
        if (at >= bytes.size()) {
            return damaged(jpeg, "file ends before its frame header");
        }
        const std::uint8_t marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue; // no length follows
        }
        // None of these can lead on to a frame header: 00 marks a stuffed FF data byte, D8 and D9
        // are the start and end of the image, and DA starts the scan data.
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
            return damaged(jpeg, "image data comes before its frame header");
        }
        if (bytes.size() - at < 2) {
            return damaged(jpeg, "file ends before its frame header");
        }
        const std::uint32_t length = big16(&bytes[at]);
        // The length counts its own two bytes, so less than 2 is malformed. Comparing with the
        // bytes left keeps the whole segment inside the file and at within bounds after the step
        // below.
        if (length < 2 || length > bytes.size() - at) {
            return damaged(jpeg, "file ends before its frame header");
        }
        if (is_frame_header(marker)) {
            // Length (2 bytes), precision (1), height (2), width (2) and component count (1) make
            // 8. Height therefore sits at offset 3 and width at offset 5.
            if (length < 8) {
                return damaged(jpeg, "frame header is cut short");
            }
            ImageHeader header{jpeg, big16(&bytes[at + 5]), big16(&bytes[at + 3])};
            // A height of 0 leaves it to a later marker, which the decoder does not read.
            if (header.width == 0 || header.height == 0) {
                return damaged(jpeg, "frame header gives no size");
            }
            return header;
        }
        // Steps from the length field to the next marker; at least 2 is added, so the loop always
        // moves forward and ends.
        at += length;
    }
}

expected<ImageHeader> png_header(Bytes bytes) {
    const ImageFormat png = ImageFormat::png;
    // Signature, then the IHDR chunk: length 13, name, width, height, five format bytes, CRC.
    if (bytes.size() < 8 + 8 + 13 + 4) {
        return damaged(png, "header is cut short");
    }
    const std::uint8_t* chunk = &bytes[8];
    if (big32(chunk) != 13 || !std::equal(chunk + 4, chunk + 8, "IHDR")) {
        return damaged(png, "file does not start with its header");
    }
    ImageHeader header{png, big32(chunk + 8), big32(chunk + 12)};
    // PNG limits both sizes to 2^31 - 1, although the fields are 32 bits wide.
    if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu ||
        header.height > 0x7fffffffu) {
        return damaged(png, "header gives an invalid size");
    }
    return header;
}

expected<ImageHeader> tiff_header(Bytes bytes) {
    const ImageFormat tiff = ImageFormat::tiff;
    // Safe to read before the size check below, since the four signature bytes have matched. "II"
    // means little-endian, "MM" big-endian.
    const bool little = bytes[0] == 'I';
    const auto read16 = [&](std::size_t at) {
        return little ? std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8)
                      : big16(&bytes[at]);
    };
    const auto read32 = [&](std::size_t at) {
        return little ? read16(at) | (read16(at + 2) << 16) : big32(&bytes[at]);
    };
    if (bytes.size() < 8) {
        return damaged(tiff, "header is cut short");
    }
    const std::size_t directory = read32(4);
    // The directory cannot overlap the 8-byte header, and its 2-byte entry count must fit in the
    // file.
    if (directory < 8 || directory > bytes.size() || bytes.size() - directory < 2) {
        return damaged(tiff, "first image directory lies outside the file");
    }
    const std::size_t count = read16(directory);
    // Each entry takes 12 bytes. Dividing the space left avoids a product: with 30 bytes after the
    // count, 2 entries fit and a count of 3 is refused.
    if ((bytes.size() - directory - 2) / 12 < count) {
        return damaged(tiff, "first image directory is cut short");
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        const std::uint32_t tag = read16(entry);
        // Tag 256 is the image width and 257 the image height.
        if (tag != 256 && tag != 257) {
            continue;
        }
        const std::uint32_t type = read16(entry + 2);
        // A size must be a single value of type 3 (16 bits) or 4 (32 bits); such a value is stored
        // in the entry itself, at offset 8.
        if (read32(entry + 4) != 1 || (type != 3 && type != 4)) {
            return damaged(tiff, "image size is not a number");
        }
        // A tag given twice counts at its larger value, whichever one the decoder takes.
        std::uint32_t& size = tag == 256 ? width : height;
        // A 16-bit value fills the first two bytes of the 4-byte field in either byte order, so it
        // must not be read as 32 bits: a big-endian 100 would become 6553600.
        size = std::max(size, type == 3 ? read16(entry + 8) : read32(entry + 8));
    }
    if (width == 0 || height == 0) {
        return damaged(tiff, "first image directory gives no size");
    }
    return ImageHeader{tiff, width, height};
}

} // namespace

std::string image_format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::jpeg:
        return "JPEG";
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::tiff:
        return "TIFF";
    }
    // Reached only by a value outside the enumerators.
    return "image";
}

expected<ImageHeader> read_image_header(std::span<const std::uint8_t> bytes) {
    // The third byte is the FF that opens the next marker, where jpeg_header starts its walk.
    static constexpr std::array<std::uint8_t, 3> jpeg = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 4> tiff_little = {'I', 'I', 42, 0};
    static constexpr std::array<std::uint8_t, 4> tiff_big = {'M', 'M', 0, 42};
    if (starts_with(bytes, jpeg)) {
        return jpeg_header(bytes);
    }
    if (starts_with(bytes, kPngSignature)) {
        return png_header(bytes);
    }
    if (starts_with(bytes, tiff_little) || starts_with(bytes, tiff_big)) {
        return tiff_header(bytes);
    }
    return std::unexpected(Error{ErrorCode::not_supported_format,
                                 "The file is not an image: it is not a JPEG, PNG or TIFF file."});
}

} // namespace morvanta
