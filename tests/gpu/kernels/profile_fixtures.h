// Fixtures of the profile and defringe kernel tests: small float images on the device, square
// LUT images made with the LUT classes and encoded as 16-bit PNG payloads with their host
// tables, a scalar form of the device's 3D LUT read, and real packages written into a temporary
// folder for the product's own package readers.
#pragma once

#include "tests/gpu/support/gpu_test_support.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {
struct TextureHolder;
} // namespace morvanta

namespace morvanta::test {

using Rgb = std::array<float, 3>;
using Rgba = std::array<float, 4>;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> texels;

    Rgba& at(int x, int y) { return texels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

std::shared_ptr<TextureHolder> upload(const Image& image);
std::shared_ptr<TextureHolder> blank(int width, int height);
Image download(const std::shared_ptr<TextureHolder>& texture);
float max_difference(const Image& a, const Image& b);

// Colours from -0.2 to 1.2 along x and y, different per channel, with varying alpha.
Image ramp(int width, int height);

// A cube of n cells per side, red fastest; the values as the decoded payload holds them.
struct LutTable {
    std::size_t size = 0;
    std::vector<Rgb> cells;
};

struct SquareLut {
    std::vector<std::uint8_t> payload;
    LutTable table;
};

// f sampled at the cell centres i / (n - 1) into a CLutCubeInput, converted to a square LUT by
// CLutTransform and read back. n must be a square (4, 9, 16, ...).
SquareLut make_square_lut(const std::function<Rgb(const Rgb&)>& f, std::size_t n);
// The identity square LUT of CLut2DIdentity, read back.
SquareLut make_identity_square_lut(std::size_t n);

// The device read of a 3D LUT: normalised coordinates, mirrored repeat, trilinear.
Rgb lookup(const LutTable& table, const Rgb& rgb);

// A fresh folder, removed with the object; create() makes a small file there that is no package,
// write() a package under `key` (a camera package for a ".clut" name, which takes the first
// payload), and both return its path.
class PackageFolder {
public:
    PackageFolder();
    ~PackageFolder();
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;
    std::string path_of(const std::string& name) const;
    std::string create(const std::string& name) const;
    std::string write(const std::string& name,
                      const std::vector<std::vector<std::uint8_t>>& payloads,
                      const std::vector<std::uint8_t>& key) const;
    std::string folder() const;

private:
    std::filesystem::path m_folder;
};

} // namespace morvanta::test
