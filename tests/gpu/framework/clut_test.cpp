// The LUT classes on the real device: identity tables in each layout, loading cube and square
// LUTs, every layout conversion checked cell by cell against a host function, and HALD sources.
#include "gpu/framework/clut_1d_identity.h"
#include "gpu/framework/clut_2d_identity.h"
#include "gpu/framework/clut_3d_identity.h"
#include "gpu/framework/clut_cube_input.h"
#include "gpu/framework/clut_square_input.h"
#include "gpu/framework/clut_texture.h"
#include "gpu/framework/clut_transform.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using morvanta::CLut;
using morvanta::CLutTexture;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::queue;
using Rgb = std::array<float, 3>;

using morvanta::test::contents;

// Each output channel follows its own input channel, differently: a swapped axis or a misplaced
// tile shows. Separable, so a 1D LUT can hold it too.
Rgb shaped(const Rgb& c) {
    return {c[0] * c[0], 0.25f + 0.5f * c[1], 1.0f - c[2]};
}

// The input a cell of each layout stands for.
Rgb cell_1d(std::size_t i, std::size_t size) {
    const float t = static_cast<float>(i) / static_cast<float>(size - 1);
    return {t, t, t};
}
Rgb cell_3d(std::size_t x, std::size_t y, std::size_t z, std::size_t size) {
    const float last = static_cast<float>(size - 1);
    return {x / last, y / last, z / last};
}
// Texel (x, y) of a square LUT of c x c tiles (cube edge n = c^2).
Rgb cell_2d(std::size_t x, std::size_t y, std::size_t c) {
    const std::size_t n = c * c;
    return cell_3d(x % n, y % n, x / n + c * (y / n), n);
}

// The input each texel of a LUT texture of that layout and size stands for, in texture order.
std::vector<Rgb> cells(CLut::Type type, std::size_t size) {
    std::vector<Rgb> inputs;
    if (type == CLut::lut_1D) {
        for (std::size_t i = 0; i < size; ++i) {
            inputs.push_back(cell_1d(i, size));
        }
    } else if (type == CLut::lut_2D) {
        const auto c = static_cast<std::size_t>(std::lround(std::sqrt(size)));
        const std::size_t side = c * c * c;
        for (std::size_t y = 0; y < side; ++y) {
            for (std::size_t x = 0; x < side; ++x) {
                inputs.push_back(cell_2d(x, y, c));
            }
        }
    } else {
        for (std::size_t z = 0; z < size; ++z) {
            for (std::size_t y = 0; y < size; ++y) {
                for (std::size_t x = 0; x < size; ++x) {
                    inputs.push_back(cell_3d(x, y, z, size));
                }
            }
        }
    }
    return inputs;
}

// RGBA texels of f over the cells of a layout.
std::vector<float> texels(CLut::Type type, std::size_t size, Rgb (*f)(const Rgb&)) {
    std::vector<float> values;
    for (const Rgb& input : cells(type, size)) {
        const Rgb out = f(input);
        values.insert(values.end(), {out[0], out[1], out[2], 1.0f});
    }
    return values;
}

Rgb same(const Rgb& c) {
    return c;
}

// Compares a LUT texture with f over the cells of its layout.
void expect_lut(const std::shared_ptr<TextureHolder>& texture, CLut::Type type, std::size_t size,
                Rgb (*f)(const Rgb&), float tolerance) {
    ASSERT_TRUE(texture);
    const std::vector<float> expected = texels(type, size, f);
    const std::vector<float> actual = contents(texture);
    ASSERT_EQ(actual.size(), expected.size());
    int reported = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::fabs(actual[i] - expected[i]) > tolerance && reported++ < 8) {
            ADD_FAILURE() << "texel " << i / 4 << " channel " << i % 4 << ": " << actual[i]
                          << " != " << expected[i];
        }
    }
}

std::shared_ptr<TextureHolder>
texture_of(std::size_t width, std::size_t height, std::size_t depth, TextureDesc::Type type,
           const std::vector<float>& values,
           TextureDesc::PixelFormat format = TextureDesc::PixelFormat::rgba32float) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.type = type;
    desc.pixel_format = format;
    return TextureHolder::Make(queue(), desc, values.data());
}

TEST(CLutIdentity, HoldsTheInputOfEachCellInItsLayout) {
    struct Case {
        const char* name;
        CLut::Type type;
        std::size_t size;
        std::size_t expected_size;
        std::array<std::size_t, 3> extent;
    };
    const Case cases[] = {
        {"3D corners", CLut::lut_3D, 2, 2, {2, 2, 2}},
        {"3D 17", CLut::lut_3D, 17, 17, {17, 17, 17}},
        {"2D 64", CLut::lut_2D, 64, 64, {512, 512, 1}},
        // Not a square: c = floor(sqrt(63)) = 7 tiles of a 49-cube.
        {"2D 63", CLut::lut_2D, 63, 49, {343, 343, 1}},
        {"1D 16", CLut::lut_1D, 16, 16, {16, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CLut> lut;
        if (c.type == CLut::lut_1D) {
            lut = std::make_unique<morvanta::CLut1DIdentity>(queue(), c.size, true, "");
        } else if (c.type == CLut::lut_2D) {
            lut = std::make_unique<morvanta::CLut2DIdentity>(queue(), c.size, true, "");
        } else {
            lut = std::make_unique<morvanta::CLut3DIdentity>(queue(), c.size, true, "");
        }
        EXPECT_EQ(lut->get_lut_type(), c.type);
        EXPECT_EQ(lut->get_lut_size(), c.expected_size);
        EXPECT_EQ(lut->get_channels(), 4u);
        const auto texture = lut->get_texture();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->get_width(), c.extent[0]);
        EXPECT_EQ(texture->get_height(), c.extent[1]);
        EXPECT_EQ(texture->get_depth(), c.extent[2]);
        expect_lut(texture, c.type, c.expected_size, same, 1e-6f);
    }
}

TEST(CLutIdentity, KeepsTheRequestedPixelFormat) {
    const morvanta::CLut3DIdentity lut(queue(), {5, TextureDesc::PixelFormat::rgba16float}, true,
                                       "");
    EXPECT_EQ(lut.get_texture()->get_pixel_format(), TextureDesc::PixelFormat::rgba16float);
}

TEST(CLutSquareInput, A512SquareImageIsA64CubeThatConvertsTo3D) {
    const std::vector<float> square = texels(CLut::lut_2D, 64, shaped);
    morvanta::CLutSquareInput input(queue());
    EXPECT_EQ(input.get_lut_size(), 0u);
    ASSERT_EQ(input.load_from_image(square, 512, 512).code.value(), 0);
    EXPECT_EQ(input.get_lut_size(), 64u);
    EXPECT_EQ(input.get_lut_type(), CLut::lut_2D);

    const morvanta::CLutTransform cube(queue(), input, CLut::lut_3D, 0, "");
    EXPECT_EQ(cube.get_kernel_name(), "kernel_convert2DLut_to_3DLut");
    EXPECT_EQ(cube.get_lut_size(), 64u);
    EXPECT_EQ(cube.get_lut_type(), CLut::lut_3D);
    ASSERT_TRUE(cube.get_texture());
    EXPECT_EQ(cube.get_texture()->get_depth(), 64u);
    // Every cell of the cube lands on a texel centre of its tile: exact up to float rounding.
    expect_lut(cube.get_texture(), CLut::lut_3D, 64, shaped, 2e-6f);
}

TEST(CLutSquareInput, DecodesAnImageFileAndRefusesOtherShapes) {
    morvanta::CLutSquareInput input(queue());
    cv::Mat image(64, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", image, png));
    ASSERT_EQ(input.load_from_data(png).code.value(), 0);
    EXPECT_EQ(input.get_lut_size(), 16u); // 64 = 4^3

    // A failed load keeps the size.
    EXPECT_NE(input.load_from_data(std::vector<std::uint8_t>{1, 2, 3}).code.value(), 0);
    EXPECT_EQ(input.get_lut_size(), 16u);

    // Not c^3 x c^3: refused, and no longer a usable LUT.
    const std::vector<float> wide(100 * 64 * 4, 0.5f);
    const morvanta::Error refused = input.load_from_image(wide, 100, 64);
    EXPECT_EQ(refused.code.value(), 300);
    EXPECT_EQ(refused.message(), "Square LUT image must be c^3 x c^3 texels, not 100 x 64");
    EXPECT_EQ(input.get_lut_size(), 0u);
}

// A PNG of the given size holding no pixel data: enough for a header, far too little to decode.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png;
    EXPECT_TRUE(cv::imencode(".png", cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 0, 0)), png));
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return png;
}

TEST(CLutSquareInput, APayloadIsJudgedByItsPngHeaderBeforeDecoding) {
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(64, 64, CV_8UC3, cv::Scalar(10, 20, 30)), good));
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(64, 64, CV_8UC3, cv::Scalar(1, 2, 3)), jpeg));
    std::vector<std::uint8_t> dicom(128, 0);
    dicom.insert(dicom.end(), {'D', 'I', 'C', 'M'});
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } rows[] = {
        {"claims 16384 square", png_header_only(16384, 16384),
         "Square LUT image must be c^3 x c^3 texels, not 16384 x 16384"},
        {"a cube beyond the bound", png_header_only(4913, 4913),
         "Square LUT image of 4913 x 4913 texels is larger than 4096 x 4096"},
        {"dicom bytes", dicom, "LUT payload is not a PNG image"},
        {"a jpeg", jpeg, "LUT payload is not a PNG image"},
        {"a png cut in its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
         "LUT payload: The image is damaged: its PNG header is cut short."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        morvanta::CLutSquareInput input(queue());
        ASSERT_EQ(input.load_from_data(good).code.value(), 0);
        const morvanta::Error refused = input.load_from_data(row.bytes);
        EXPECT_EQ(refused.code.value(), 300);
        EXPECT_EQ(refused.message(), row.message);
        // Nothing was decoded: the texture and size of the load before stay.
        EXPECT_EQ(input.get_lut_size(), 16u);
    }
}

TEST(CLutCubeInput, LoadsCellsRedFastestAndTakesTheSizeEvenWhenLoadingFails) {
    morvanta::CLutCubeInput cube(queue());
    const std::vector<float> cells = texels(CLut::lut_3D, 3, shaped);
    ASSERT_EQ(cube.load_from_cube_data(cells, 3).code.value(), 0);
    EXPECT_EQ(cube.get_lut_size(), 3u);
    EXPECT_EQ(cube.get_lut_type(), CLut::lut_3D);
    EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::Type::texture3D);
    expect_lut(cube.get_texture(), CLut::lut_3D, 3, shaped, 0.0f);

    const morvanta::Error shorter = cube.load_from_cube_data(cells, 4);
    EXPECT_EQ(shorter.code.value(), 400);
    EXPECT_EQ(cube.get_lut_size(), 4u);
    EXPECT_EQ(cube.load_from_cube_data(nullptr, 5).code.value(), 400);
    EXPECT_EQ(cube.get_lut_size(), 5u);
    EXPECT_EQ(cube.load_from_cube_data(cells.data(), 0).code.value(), 300);

    // One cell: a one-texel texture, which the texture creation makes one-dimensional.
    ASSERT_EQ(cube.load_from_cube_data(cells.data(), 1).code.value(), 0);
    EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::Type::texture1D);
}

// A source of each layout holding `shaped`, converted into each layout at the same size: every
// target cell hits a source texel centre, so the result is exact. Reading half a texel off (at
// the coordinate itself rather than the texel centre) would be wrong by up to half a cell.
TEST(CLutTransform, ConvertsEveryLayoutIntoEveryLayout) {
    struct Case {
        CLut::Type source;
        CLut::Type target;
        const char* kernel;
    };
    const Case cases[] = {
        {CLut::lut_1D, CLut::lut_1D, "kernel_resample1DLut_to_1DLut"},
        {CLut::lut_1D, CLut::lut_2D, "kernel_convert1DLut_to_2DLut"},
        {CLut::lut_1D, CLut::lut_3D, "kernel_convert1DLut_to_3DLut"},
        {CLut::lut_2D, CLut::lut_1D, "kernel_convert2DLut_to_1DLut"},
        {CLut::lut_2D, CLut::lut_2D, "kernel_resample2DLut_to_2DLut"},
        {CLut::lut_2D, CLut::lut_3D, "kernel_convert2DLut_to_3DLut"},
        {CLut::lut_3D, CLut::lut_1D, "kernel_convert3DLut_to_1DLut"},
        {CLut::lut_3D, CLut::lut_2D, "kernel_convert3DLut_to_2DLut"},
        {CLut::lut_3D, CLut::lut_3D, "kernel_resample3DLut_to_3DLut"},
    };
    constexpr std::size_t size = 16; // a square: 4 x 4 tiles, 64 x 64 texels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        std::shared_ptr<TextureHolder> texture;
        const std::vector<float> values = texels(c.source, size, shaped);
        if (c.source == CLut::lut_1D) {
            texture = texture_of(size, 1, 1, TextureDesc::Type::texture1D, values);
        } else if (c.source == CLut::lut_2D) {
            texture = texture_of(64, 64, 1, TextureDesc::Type::texture2D, values);
        } else {
            texture = texture_of(size, size, size, TextureDesc::Type::texture3D, values);
        }
        const CLutTexture source(texture, size, c.source);
        const morvanta::CLutTransform lut(queue(), source, c.target, 0, "");
        EXPECT_EQ(lut.get_kernel_name(), c.kernel);
        EXPECT_EQ(lut.get_lut_type(), c.target);
        EXPECT_EQ(lut.get_lut_size(), size);
        expect_lut(lut.get_texture(), c.target, size, shaped, 2e-6f);
    }
}

// Between the source's cells the lookups interpolate, so a linear table comes through a change
// of size and layout unchanged: white stays white, black stays black.
TEST(CLutTransform, AnIdentityReproducesItsInputAtAnotherSize) {
    const morvanta::CLut2DIdentity square(queue(), 64, true, "");
    const morvanta::CLutTransform cube(queue(), square, CLut::lut_3D, 33, "");
    expect_lut(cube.get_texture(), CLut::lut_3D, 33, same, 1e-5f);

    const morvanta::CLut3DIdentity small(queue(), 5, true, "");
    const morvanta::CLutTransform line(queue(), small, CLut::lut_1D, 101, "");
    expect_lut(line.get_texture(), CLut::lut_1D, 101, same, 1e-5f);
}

TEST(CLutTransform, WithoutAConversionTheLutIsEmpty) {
    const morvanta::CLut3DIdentity cube(queue(), 4, true, "");
    const morvanta::CLutTransform hald(queue(), cube, CLut::lut_HALD, 0, "");
    EXPECT_FALSE(hald.get_texture());
    EXPECT_EQ(hald.get_channels(), 0u);
    EXPECT_EQ(hald.get_lut_size(), 4u);
    EXPECT_EQ(hald.get_lut_type(), CLut::lut_HALD);
    EXPECT_EQ(hald.get_kernel_name(), "");

    const morvanta::CLutTransform unknown(queue(), cube, static_cast<CLut::Type>(7), 9, "");
    EXPECT_FALSE(unknown.get_texture());
    EXPECT_EQ(unknown.get_lut_size(), 9u);
}

// A HALD image of level 2 (8 x 8 texels) holds a 4-cube row by row: red fastest, then green,
// then blue.
TEST(CLutTransform, AHaldImageBecomesThe3DLutItsRowsSpellOut) {
    const std::vector<float> cube = texels(CLut::lut_3D, 4, shaped);
    const CLutTexture hald(texture_of(8, 8, 1, TextureDesc::Type::texture2D, cube), 4,
                           CLut::lut_HALD);
    const morvanta::CLutTransform lut(queue(), hald, CLut::lut_3D, 0, "");
    EXPECT_EQ(lut.get_kernel_name(), "kernel_resample3DLut_to_3DLut");
    expect_lut(lut.get_texture(), CLut::lut_3D, 4, shaped, 2e-6f);

    const morvanta::CLutTransform square(queue(), hald, CLut::lut_2D, 0, "");
    expect_lut(square.get_texture(), CLut::lut_2D, 4, shaped, 2e-6f);
}

TEST(CLutTransform, AHaldImageThatCannotBeReadIsReported) {
    struct Case {
        const char* name;
        std::shared_ptr<TextureHolder> texture;
        std::size_t size;
        const char* message;
    };
    const std::vector<float> small(4 * 4 * 4, 0.5f);
    const std::vector<std::uint8_t> bytes(8 * 8 * 4, 128);
    const Case cases[] = {
        {"too few texels", texture_of(4, 4, 1, TextureDesc::Type::texture2D, small), 4,
         "HALD LUT of size 4 needs 64 texels, its texture has 16"},
        {"integer texels",
         [&] {
             TextureDesc desc;
             desc.width = 8;
             desc.height = 8;
             desc.pixel_format = TextureDesc::PixelFormat::rgba8uint;
             return TextureHolder::Make(queue(), desc, bytes.data());
         }(),
         4, "HALD LUT texture is not rgba32float"},
        {"no texture", nullptr, 4, "HALD LUT has no texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLutTexture hald(c.texture, c.size, CLut::lut_HALD);
        try {
            const morvanta::CLutTransform lut(queue(), hald, CLut::lut_3D, 0, "");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace
