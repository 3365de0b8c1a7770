// Writes film and print (".mlut") and camera (".clut") LUT packages in the format the product's
// package readers take, from LUTs given as arrays. No real profile data exists outside the
// maker's service, so tests, benchmarks and the demo profiles make their packages with this.
// Deterministic: the same input gives the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvanta::tools {

using Bytes = std::vector<std::uint8_t>;

// A cube of `size` cells per side (a square: 4, 9, 16, ... 64), red fastest, then green, then
// blue. The profile kernels read the cube at the colour as a normalised coordinate, so cell
// (r, g, b) is what the input ((r, g, b) + 0.5) / size maps to; inputs within half a cell of 0
// or 1 read the end cells.
struct Lut3d {
    std::size_t size = 0;
    std::vector<std::array<float, 3>> cells;
};

// Each cell holds the input it stands for.
Lut3d identity_lut(std::size_t size);
// f of the input each cell stands for.
template <class F>
Lut3d sampled_lut(std::size_t size, F f) {
    Lut3d lut = identity_lut(size);
    for (auto& cell : lut.cells) {
        cell = f(cell);
    }
    return lut;
}

// The payload of a package: a 16-bit PNG of the cube in the square layout (c x c tiles of
// size x size texels, c = sqrt(size), one blue slice per tile, left to right then downwards).
// Throws std::invalid_argument for a size that is not a square above 1 or cells that do not fit.
Bytes encode_square_lut(const Lut3d& lut);

enum class PackageKind { film, camera };

// Attribute names as the package format spells them ("nsid", "nscaption", "datetime", ...)
// with their text.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The XMP packet: the attributes, then the payloads as clutList[1], [2], ... in order (a film
// package takes three, a camera package one; more are written as given), enciphered one after
// the other by one cipher under `key` and Base64-encoded.
std::string package_packet(PackageKind kind, const Attributes& attributes,
                           const std::vector<Bytes>& payloads, const Bytes& key);

// Writes the packet to `path` (replacing the file in one rename). Throws std::runtime_error
// when the file cannot be written.
void write_package(const std::string& path, PackageKind kind, const Attributes& attributes,
                   const std::vector<Bytes>& payloads, const Bytes& key);

std::string base64_encode(const Bytes& bytes);

} // namespace morvanta::tools
