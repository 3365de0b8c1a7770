/*
 * Walks a PNG file chunk by chunk, from the signature to IEND, and returns the size and format
 * found on the way. Each chunk is bounds-checked, then checksummed, and only then interpreted, so
 * the header fields come from verified bytes. The first failure ends the walk with an error. Pixel
 * data is checksummed but not decompressed.
 */
#include "film/resources/png_header.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace morvanta {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. Bytes 00 00 01 00 give 256.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::unexpected<Error> refused(ErrorCode code, const std::string& text) {
    return std::unexpected(Error{code, text});
}

bool defined_format(std::uint8_t depth, std::uint8_t type) {
    switch (type) {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

} // namespace

expected<PngHeader> read_png_header(std::span<const std::uint8_t> file) {
    if (file.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        return refused(ErrorCode::failed, "not a PNG file");
    }
    PngHeader header;
    bool has_header = false, has_data = false;
    std::size_t at = kSignature.size();
    while (true) {
        // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. The
        // subtraction cannot wrap, because the position never passes the file's size.
        if (file.size() - at < 12) {
            return refused(ErrorCode::failed, "PNG file is cut short");
        }
        const std::uint32_t length = big_endian(&file[at]);
        // Compared with what remains instead of being added to the position, so a huge length
        // cannot overflow the sum.
        if (length > file.size() - at - 12) {
            return refused(ErrorCode::failed, "PNG file is cut short");
        }
        const std::uint8_t* type = &file[at + 4];
        const std::uint8_t* data = type + 4;
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // The checksum covers the type and the data but not the length field.
        const auto crc = static_cast<std::uint32_t>(crc32(0, type, length + 4));
        if (crc != big_endian(data + length)) {
            return refused(ErrorCode::failed, "PNG chunk " + name + " fails its checksum");
        }
        if (!has_header) {
            if (name != "IHDR" || length != 13) {
                return refused(ErrorCode::failed, "PNG file does not start with its header");
            }
            header.width = big_endian(data);
            header.height = big_endian(data + 4);
            header.bit_depth = data[8];
            header.color_type = data[9];
            if (header.width == 0 || header.height == 0 || header.width > 0x7fffffffu ||
                header.height > 0x7fffffffu) {
                return refused(ErrorCode::failed, "PNG header gives an invalid size");
            }
            if (!defined_format(header.bit_depth, header.color_type)) {
                return refused(ErrorCode::not_supported_format,
                               "PNG header gives an undefined depth and colour type");
            }
            has_header = true;
        } else if (name == "IDAT") {
            has_data = true;
        } else if (name == "IEND") {
            if (!has_data) {
                return refused(ErrorCode::failed, "PNG file holds no image data");
            }
            // Bytes after IEND are not looked at.
            return header;
        }
        // After the 13-byte header chunk the position moves from 8 to 8 + 12 + 13 = 33.
        at += 12 + static_cast<std::size_t>(length);
    }
}

} // namespace morvanta
