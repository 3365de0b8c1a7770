/*
 * Turns a colour cube into a package file in stages: the cube is tiled into a 16-bit PNG, the PNG
 * bytes are enciphered and Base64-encoded, and the text is set into an XMP packet beside the
 * attributes, which then replaces the target file. Callers build a cube first and hand the bytes
 * from encode_square_lut on as payloads; the packet code does not look inside them. Nothing is
 * kept between calls, and a cipher lives for one packet.
 */
#include "tools/profile_packages/profile_package_writer.h"

#include "platform/blowfish.h"
#include "platform/utils.h"
#include "platform/xmp_toolkit.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta::tools {

namespace {

// Works on one character at a time, so the ampersands it adds are not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Other bytes pass unchanged, which keeps UTF-8 text intact.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Clamps before scaling, since a value outside 0..1 would not fit 16 bits. Rounds to nearest:
// 0.125 * 65535 = 8191.875 gives 8192.
std::uint16_t word(float value) {
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

} // namespace

Lut3d identity_lut(std::size_t size) {
    Lut3d lut;
    lut.size = size;
    lut.cells.reserve(size * size * size);
    // Cell centres, not edges: for size 4 they are 0.125, 0.375, 0.625 and 0.875, so 0 and 1
    // themselves do not occur.
    const auto centre = [size](std::size_t i) { return (i + 0.5f) / static_cast<float>(size); };
    // The nesting puts cell (r, g, b) at index (b * size + g) * size + r, which encode_square_lut
    // relies on.
    for (std::size_t b = 0; b < size; ++b) {
        for (std::size_t g = 0; g < size; ++g) {
            for (std::size_t r = 0; r < size; ++r) {
                lut.cells.push_back({centre(r), centre(g), centre(b)});
            }
        }
    }
    return lut;
}

Bytes encode_square_lut(const Lut3d& lut) {
    const std::size_t n = lut.size;
    // Rounding the root and squaring it back tests for a square without trusting floating point: 8
    // gives 3, and 9 is not 8. Edges 0 and 1 would pass that test, so the lower limit catches
    // them.
    const auto c = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(n))));
    if (n < 4 || c * c != n || lut.cells.size() != n * n * n) {
        throw std::invalid_argument("a square LUT needs a cube edge that is a square, 4 or more, "
                                    "and edge^3 cells");
    }
    // The image has exactly one texel per cell: for n = 16, c = 4, the side is 64 and 64 * 64 =
    // 16^3. The loops therefore fill every texel of the uninitialised matrix.
    const int side = static_cast<int>(c * n);
    cv::Mat image(side, side, CV_16UC4);
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t g = 0; g < n; ++g) {
            for (std::size_t r = 0; r < n; ++r) {
                const auto& cell = lut.cells[(b * n + g) * n + r];
                // The blue index picks the tile, red and green the place within it. For n = 4, c =
                // 2, cell r = 1, g = 2, b = 3 lands at x = 1 * 4 + 1 = 5, y = 1 * 4 + 2 = 6.
                const int x = static_cast<int>((b % c) * n + r);
                const int y = static_cast<int>((b / c) * n + g);
                // OpenCV takes channels as blue, green, red, alpha, so the cell is stored in
                // reverse; alpha is fully opaque.
                image.at<cv::Vec<std::uint16_t, 4>>(y, x) = {word(cell[2]), word(cell[1]),
                                                             word(cell[0]), 65535};
            }
        }
    }
    std::vector<uchar> png;
    if (!cv::imencode(".png", image, png)) {
        throw std::runtime_error("the square LUT could not be encoded");
    }
    return {png.begin(), png.end()};
}

std::string base64_encode(const Bytes& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Missing bytes of the last group count as zero bits and their digits become "=". The single
    // byte 77 gives the indices 19 and 16, hence "TQ==".
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left > 1) {
            group |= std::uint32_t{bytes[at + 1]} << 8;
        }
        if (left > 2) {
            group |= bytes[at + 2];
        }
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::string package_packet(PackageKind kind, const Attributes& attributes,
                           const std::vector<Bytes>& payloads, const Bytes& key) {
    const char* group = kind == PackageKind::film ? "mlutAttributes" : "clutAttributes";
    std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                         "  <rdf:Description rdf:about=\"\" xmlns:Morvanta=\"";
    packet += platform::kLutPackageNamespace;
    packet += "\">\n   <Morvanta:";
    packet += group;
    packet += ".undo>\n    <rdf:Seq>\n     <rdf:li rdf:parseType=\"Resource\">\n";
    // Names go into the tags as they are, so they must be valid XML names; only the values are
    // escaped. Order and duplicates are kept.
    for (const auto& [name, value] : attributes) {
        packet += "      <rdf:" + name + ">" + escaped(value) + "</rdf:" + name + ">\n";
    }
    packet += "     </rdf:li>\n    </rdf:Seq>\n   </Morvanta:";
    packet += group;
    packet += ".undo>\n";
    // Without payloads the list is left out and the key is not used.
    if (!payloads.empty()) {
        // Each item carries a qualifier, so the reader lists the items one by one under
        // clutList[1], [2], ... instead of folding them into one array value.
        packet += "   <Morvanta:mlutClutList.undo>\n    <rdf:Seq>\n"
                  "     <rdf:li rdf:parseType=\"Resource\">\n      <rdf:clutList>\n"
                  "       <rdf:Seq>\n";
        // Stays outside the loop so that the payloads pass through one cipher in order.
        platform::Blowfish cipher(key);
        for (const Bytes& payload : payloads) {
            Bytes sealed;
            cipher.encrypt(payload, sealed);
            packet += "        <rdf:li rdf:parseType=\"Resource\"><rdf:value>" +
                      base64_encode(sealed) +
                      "</rdf:value><Morvanta:encoding>blowfish-cbc-base64</Morvanta:encoding>"
                      "</rdf:li>\n";
        }
        packet += "       </rdf:Seq>\n      </rdf:clutList>\n     </rdf:li>\n    </rdf:Seq>\n"
                  "   </Morvanta:mlutClutList.undo>\n";
    }
    packet += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
    return packet;
}

void write_package(const std::string& path, PackageKind kind, const Attributes& attributes,
                   const std::vector<Bytes>& payloads, const Bytes& key) {
    // Built in full before the disk is touched, so an exception here leaves an existing package as
    // it was.
    const std::string packet = package_packet(kind, attributes, payloads, key);
    if (utils::replace_file(path, path + ".writing", packet) != utils::ReplaceFailure::none) {
        throw std::runtime_error("cannot write the package " + path);
    }
}

} // namespace morvanta::tools
