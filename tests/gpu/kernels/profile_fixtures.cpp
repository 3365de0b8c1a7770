/*
 * Builds what the profile tests feed in and the CPU-side values their results can be held against:
 * float images moved to and from textures, LUTs as square 16-bit PNG payloads, and package files
 * in a temporary folder. Both LUT makers build on the device and end in encode_square, which takes
 * payload and table from the same rounded words, so lookup samples what a decoder of the PNG would
 * see. Textures and LUTs are made on the shared queue(). A PackageFolder owns its directory, so
 * paths it hands out last only as long as the object.
 */
#include "tests/gpu/kernels/profile_fixtures.h"

#include "gpu/framework/clut_2d_identity.h"
#include "gpu/framework/clut_cube_input.h"
#include "gpu/framework/clut_transform.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tools/profile_packages/profile_package_writer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

namespace morvanta::test {

namespace {

// The program cache of these tests lives in the build folder, never in the user's data root.
[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

// Reads a square LUT texture back and encodes it as a 16-bit PNG; the table holds what a decoder
// gets back from it, in cube order.
SquareLut encode_square(const std::shared_ptr<TextureHolder>& texture, std::size_t n) {
    const auto side = static_cast<int>(texture->get_width());
    std::vector<float> values(texture->get_length() / sizeof(float));
    EXPECT_EQ(texture->get_contents(values.data(), texture->get_length()).code.value(), 0);
    cv::Mat image(side, side, CV_16UC4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float* v = &values[(static_cast<std::size_t>(y) * side + x) * 4];
            // Values outside 0..1 are clamped before scaling, so a LUT cannot carry them; 0.5
            // becomes 32767.5 and rounds to 32768.
            auto word = [](float f) {
                return static_cast<std::uint16_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 65535));
            };
            // OpenCV keeps pixels as blue, green, red, alpha, so red and blue swap here and swap
            // back when the table is filled.
            image.at<cv::Vec<std::uint16_t, 4>>(y, x) = {word(v[2]), word(v[1]), word(v[0]),
                                                         word(v[3])};
        }
    }
    SquareLut lut;
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    lut.payload.assign(bytes.begin(), bytes.end());
    lut.table.size = n;
    lut.table.cells.resize(n * n * n);
    // Tiles per row of the square. n must be a perfect square for the tiles to fill it: n = 4
    // gives c = 2 and a side of 8.
    const auto c = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(n))));
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t g = 0; g < n; ++g) {
            for (std::size_t r = 0; r < n; ++r) {
                // Blue picks the tile, red and green the texel in it. With n = 4, cell r 2, g 1, b
                // 3 lies at x = 1 * 4 + 2 = 6, y = 1 * 4 + 1 = 5, and goes to index 54.
                const int x = static_cast<int>((b % c) * n + r);
                const int y = static_cast<int>((b / c) * n + g);
                const auto& w = image.at<cv::Vec<std::uint16_t, 4>>(y, x);
                lut.table.cells[(b * n + g) * n + r] = {w[2] / 65535.0f, w[1] / 65535.0f,
                                                        w[0] / 65535.0f};
            }
        }
    }
    return lut;
}

// Folds a coordinate into 0..1: 1.2 gives s = 2 and returns 0.8, and -0.2 gives s = 0 and returns
// 0.2.
float mirrored(float u) {
    // Mirrored repeat of normalised coordinates, as OpenCL defines it.
    const float s = 2.0f * std::rint(0.5f * u);
    return std::fabs(u - s);
}

} // namespace

std::shared_ptr<TextureHolder> upload(const Image& image) {
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(image.width);
    desc.height = static_cast<std::size_t>(image.height);
    return TextureHolder::Make(queue(), desc, image.texels.data());
}

std::shared_ptr<TextureHolder> blank(int width, int height) {
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(width);
    desc.height = static_cast<std::size_t>(height);
    return TextureHolder::Make(queue(), desc, nullptr);
}

Image download(const std::shared_ptr<TextureHolder>& texture) {
    Image image;
    image.width = static_cast<int>(texture->get_width());
    image.height = static_cast<int>(texture->get_height());
    image.texels.resize(static_cast<std::size_t>(image.width) * image.height);
    // A failed read marks the test failed without stopping it; the caller still gets an image of
    // the right size.
    const Error error =
        texture->get_contents(image.texels.data(), image.texels.size() * sizeof(Rgba));
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return image;
}

// Unequal sizes give infinity, so a comparison with any finite tolerance fails.
float max_difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return std::numeric_limits<float>::infinity();
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.texels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const float d = std::fabs(a.texels[i][c] - b.texels[i][c]);
            // std::max(worst, NaN) would return worst and hide the NaN, so it is turned into
            // infinity, which later texels cannot lower.
            worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : std::max(worst, d);
        }
    }
    return worst;
}

// Colours run from -0.2 to 1.2, so kernels also meet values beyond both ends of 0..1, and green
// falls while red rises, which shows up swapped channels or axes. A side of one texel uses 0
// instead of dividing by zero.
Image ramp(int width, int height) {
    Image image{width, height, {}};
    image.texels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = width > 1 ? static_cast<float>(x) / (width - 1) : 0.0f;
            const float v = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
            image.at(x, y) = {-0.2f + 1.4f * u, 1.2f - 1.4f * v, -0.2f + 0.7f * (u + v),
                              0.25f + 0.5f * u * v};
        }
    }
    return image;
}

// Samples f at the lattice points k / (n - 1), red fastest, the same order as the table. n must be
// at least 2, or the division is 0 / 0.
SquareLut make_square_lut(const std::function<Rgb(const Rgb&)>& f, std::size_t n) {
    std::vector<float> cells;
    cells.reserve(n * n * n * 4);
    const float last = static_cast<float>(n - 1);
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t g = 0; g < n; ++g) {
            for (std::size_t r = 0; r < n; ++r) {
                const Rgb value = f({r / last, g / last, b / last});
                cells.insert(cells.end(), {value[0], value[1], value[2], 1.0f});
            }
        }
    }
    CLutCubeInput cube(queue());
    EXPECT_EQ(cube.load_from_cube_data(cells, n).code.value(), 0);
    const CLutTransform square(queue(), cube, CLut::lut_2D, n, "");
    return encode_square(square.get_texture(), n);
}

SquareLut make_identity_square_lut(std::size_t n) {
    const CLut2DIdentity identity(queue(), n, true, "");
    return encode_square(identity.get_texture(), n);
}

// Trilinear lookup with cell centres at (k + 0.5) / n, whereas the LUT makers' lattice is k / (n -
// 1). An identity table of size 4 therefore returns 1/3 for 0.375, not 0.375; callers wanting
// lattice values must scale their input first.
Rgb lookup(const LutTable& table, const Rgb& rgb) {
    const auto n = static_cast<int>(table.size);
    std::array<int, 3> i0{};
    std::array<int, 3> i1{};
    std::array<float, 3> t{};
    for (int k = 0; k < 3; ++k) {
        const float x = mirrored(rgb[k]) * n - 0.5f;
        const float base = std::floor(x);
        t[k] = x - base;
        // Clamping both neighbours repeats the edge cell: with n = 4, an input of 0 gives x = -0.5
        // and base -1, and both indices become 0.
        i0[k] = std::clamp(static_cast<int>(base), 0, n - 1);
        i1[k] = std::clamp(static_cast<int>(base) + 1, 0, n - 1);
    }
    auto cell = [&](int r, int g, int b) {
        return table.cells[(static_cast<std::size_t>(b) * n + g) * n + r];
    };
    Rgb out{};
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        // Bits 0, 1 and 2 of corner choose the upper neighbour in red, green and blue; corner 5
        // weighs t[0] * (1 - t[1]) * t[2]. The eight weights add up to 1.
        for (int corner = 0; corner < 8; ++corner) {
            const int r = corner & 1 ? i1[0] : i0[0];
            const int g = corner & 2 ? i1[1] : i0[1];
            const int b = corner & 4 ? i1[2] : i0[2];
            const float w = (corner & 1 ? t[0] : 1 - t[0]) * (corner & 2 ? t[1] : 1 - t[1]) *
                            (corner & 4 ? t[2] : 1 - t[2]);
            sum += w * cell(r, g, b)[c];
        }
        out[c] = sum;
    }
    return out;
}

PackageFolder::PackageFolder() {
    static std::atomic<int> count{0};
    // The process id keeps test programs running side by side apart, and the atomic count keeps
    // folders within one process apart.
    m_folder =
        std::filesystem::temp_directory_path() /
        ("morvanta-profile-tests-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::filesystem::create_directories(m_folder);
}

PackageFolder::~PackageFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the program.
    std::filesystem::remove_all(m_folder, ignored);
}

std::string PackageFolder::path_of(const std::string& name) const {
    return (m_folder / name).string();
}

std::string PackageFolder::create(const std::string& name) const {
    const std::string path = path_of(name);
    // Plain text that is no package, for tests of failing reads. The temporary stream closes at
    // the end of this statement, so the file is complete before its path is returned.
    std::ofstream(path) << "package";
    return path;
}

std::string PackageFolder::write(const std::string& name,
                                 const std::vector<std::vector<std::uint8_t>>& payloads,
                                 const std::vector<std::uint8_t>& key) const {
    const std::string path = path_of(name);
    // Only the exact extension ".clut" makes a camera package; any other name gives a film
    // package.
    const bool camera = std::filesystem::path(name).extension() == ".clut";
    tools::write_package(path, camera ? tools::PackageKind::camera : tools::PackageKind::film,
                         {{"nsid", name}}, payloads, key);
    return path;
}

std::string PackageFolder::folder() const {
    // The closing slash lets a file name be appended directly.
    return m_folder.string() + "/";
}

} // namespace morvanta::test
