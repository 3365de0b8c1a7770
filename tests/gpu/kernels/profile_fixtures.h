// Fixtures of the profile and defringe kernel tests: small float images on the device, square
// LUT images made with the LUT classes and encoded as 16-bit PNG payloads with their host
// tables, a scalar form of the device's 3D LUT read, and a package reader serving payloads from
// memory for package files made in a temporary folder.
#pragma once

#include "gpu/kernels/profile_package_reader.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// Package files are empty files in a folder of their own; the reader serves their payloads.
class MemoryPackageReader : public ProfilePackageReader {
public:
    expected<std::vector<std::uint8_t>> read_camera_package(const std::string& path,
                                                            const std::vector<std::uint8_t>& key,
                                                            const std::string& cache_dir) override;
    expected<FilmLutPackage> read_film_package(const std::string& path,
                                               const std::vector<std::uint8_t>& key,
                                               const std::string& cache_dir) override;

    void add(const std::string& path, std::vector<std::vector<std::uint8_t>> payloads);
    // Every read of the path fails with code 605 until this is undone.
    void fail(const std::string& path, bool failing);
    int reads(const std::string& path) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<std::vector<std::uint8_t>>> m_payloads;
    std::map<std::string, bool> m_failing;
    std::map<std::string, int> m_reads;
};

// A fresh folder, removed with the object; create() makes a small file there and returns its path.
class PackageFolder {
public:
    PackageFolder();
    ~PackageFolder();
    PackageFolder(const PackageFolder&) = delete;
    PackageFolder& operator=(const PackageFolder&) = delete;
    std::string path_of(const std::string& name) const;
    std::string create(const std::string& name) const;
    std::string folder() const;

private:
    std::filesystem::path m_folder;
};

} // namespace morvanta::test
