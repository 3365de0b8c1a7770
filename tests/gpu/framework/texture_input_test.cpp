// TextureInput on the real device: decoding of 8-, 16-bit and float images into each pixel
// format (integer white maps to float 1.0 and back, with rounding and saturation), the textures
// it makes, and the images and texel data it refuses.
#include "gpu/framework/texture_input.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using morvanta::Error;
using morvanta::TextureDesc;
using morvanta::TextureInput;
using morvanta::test::queue;
using Format = TextureDesc::PixelFormat;

std::vector<std::uint8_t> encode(const cv::Mat& image, const char* extension) {
    std::vector<std::uint8_t> bytes;
    // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value. After a failure the test goes on with whatever bytes there are.
    EXPECT_TRUE(cv::imencode(extension, image, bytes));
    return bytes;
}

// A one-row image of the given type whose texels hold the values given per channel, in the
// channel order of the file (BGR or BGRA).
cv::Mat row(int type, const std::vector<std::vector<double>>& texels) {
    cv::Mat image(1, static_cast<int>(texels.size()), type);
    for (int x = 0; x < image.cols; ++x) {
        for (int c = 0; c < image.channels(); ++c) {
            // Each inner list needs at least as many values as the type has channels; nothing
            // checks this.
            const double v = texels[x][c];
            switch (image.depth()) {
            case CV_8U:
                // saturate_cast rounds and clamps to the range of the element type instead of
                // wrapping around.
                image.ptr<std::uint8_t>(0)[x * image.channels() + c] = cv::saturate_cast<uchar>(v);
                break;
            case CV_16U:
                image.ptr<std::uint16_t>(0)[x * image.channels() + c] =
                    cv::saturate_cast<std::uint16_t>(v);
                break;
            // Everything other than unsigned 8- and 16-bit is written as 32-bit float, so the type
            // passed in must be one of these three depths.
            default:
                image.ptr<float>(0)[x * image.channels() + c] = static_cast<float>(v);
            }
        }
    }
    return image;
}

// Reads the bytes as consecutive elements of T and widens them to double, so that one comparison
// serves every format. Bytes left over after the last whole element are dropped by the division.
template <typename T>
std::vector<double> as_values(const std::vector<std::uint8_t>& pixels) {
    std::vector<double> values(pixels.size() / sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i) {
        T v;
        // Copied and not read through a cast pointer, since a byte vector holds no T objects to
        // point at.
        std::memcpy(&v, pixels.data() + i * sizeof(T), sizeof(T));
        values[i] = static_cast<double>(v);
    }
    return values;
}

std::vector<double> half_values(const std::vector<std::uint8_t>& pixels) {
    // The matrix header wraps the vector's bytes without copying them, which is why the const has
    // to be cast away. The conversion only reads them and writes into wide, which owns its memory.
    cv::Mat half(1, static_cast<int>(pixels.size() / 2), CV_16FC1,
                 const_cast<std::uint8_t*>(pixels.data()));
    cv::Mat wide;
    half.convertTo(wide, CV_64FC1);
    return std::vector<double>(wide.begin<double>(), wide.end<double>());
}

// Pairs each decoded format with its element type. The default branch takes the bytes as 32-bit
// floats, so a further integer or half format needs a case of its own here.
std::vector<double> decoded_values(const std::vector<std::uint8_t>& pixels, Format format) {
    switch (format) {
    case Format::rgba8uint:
        return as_values<std::uint8_t>(pixels);
    case Format::rgba16uint:
        return as_values<std::uint16_t>(pixels);
    case Format::rgba16float:
        return half_values(pixels);
    default:
        return as_values<float>(pixels);
    }
}

TEST(TextureInput, DecodesEachDepthIntoEachFormatByFullScale) {
    struct Case {
        const char* name;
        cv::Mat image;
        const char* extension;
        Format format;
        std::vector<double> rgba; // the decoded texels, R, G, B, A each
        // Zero where the result is an integer or exactly representable. Fractions such as 51 / 255
        // get 1e-7, because the decoder's 32-bit result is compared with a double.
        double tolerance;
    };
    const double f255 = 1.0 / 255.0;
    // Values scale by full range, not by bit shifts: 8-bit 1 becomes 65535 / 255 = 257 in 16 bits,
    // and 16-bit 32896 becomes 32896 / 257 = 128 in 8 bits, while 300 / 257 = 1.17 rounds to 1.
    // From floats, 0.5 x 255 = 127.5 gives 128, and -0.1 and 1.5 clamp to 0 and 255. Where the
    // file has no alpha, the result is opaque: 1.0, 255 or 65535 by format.
    const Case cases[] = {
        {"8-bit grey into floats: white is 1.0, alpha 1.0",
         row(CV_8UC1, {{0}, {51}, {255}}),
         ".png",
         Format::rgba32float,
         {0, 0, 0, 1, 51 * f255, 51 * f255, 51 * f255, 1, 1, 1, 1, 1},
         1e-7},
        {"8-bit BGR into floats: channels swapped to RGB",
         row(CV_8UC3, {{10, 20, 30}}),
         ".png",
         Format::rgba32float,
         {30 * f255, 20 * f255, 10 * f255, 1},
         1e-7},
        {"8-bit BGRA kept as bytes",
         row(CV_8UC4, {{1, 2, 3, 4}, {250, 251, 252, 253}}),
         ".png",
         Format::rgba8uint,
         {3, 2, 1, 4, 252, 251, 250, 253},
         0},
        {"8-bit into 16-bit: white to white",
         row(CV_8UC1, {{1}, {255}}),
         ".png",
         Format::rgba16uint,
         {257, 257, 257, 65535, 65535, 65535, 65535, 65535},
         0},
        {"16-bit grey kept as words",
         row(CV_16UC1, {{0}, {1234}, {65535}}),
         ".png",
         Format::rgba16uint,
         {0, 0, 0, 65535, 1234, 1234, 1234, 65535, 65535, 65535, 65535, 65535},
         0},
        {"16-bit BGR into floats: white is 1.0",
         row(CV_16UC3, {{65535, 32768, 0}}),
         ".png",
         Format::rgba32float,
         {0, 32768.0 / 65535.0, 1, 1},
         1e-7},
        {"16-bit into bytes, rounded",
         row(CV_16UC1, {{32896}, {300}, {65535}}),
         ".png",
         Format::rgba8uint,
         {128, 128, 128, 255, 1, 1, 1, 255, 255, 255, 255, 255},
         0},
        // One channel: OpenCV writes three float channels as lossy LogLuv.
        {"floats into bytes by 255, rounded and saturated",
         row(CV_32FC1, {{0.5}, {-0.1}, {1.5}, {0.2}}),
         ".tiff",
         Format::rgba8uint,
         {128, 128, 128, 255, 0, 0, 0, 255, 255, 255, 255, 255, 51, 51, 51, 255},
         0},
        {"8-bit into half floats",
         row(CV_8UC1, {{255}, {0}}),
         ".png",
         Format::rgba16float,
         {1, 1, 1, 1, 0, 0, 0, 1},
         0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels;
        // Starts from values that no case expects, so an output the decoder fails to set is
        // noticed.
        std::size_t width = 9, height = 9, channels = 9;
        const Error error = TextureInput::decode_image(encode(c.image, c.extension), pixels, width,
                                                       height, channels, c.format);
        ASSERT_EQ(error.code.value(), 0) << c.name << ": " << error.message();
        EXPECT_EQ(width, static_cast<std::size_t>(c.image.cols)) << c.name;
        EXPECT_EQ(height, 1u) << c.name;
        // Four channels come out whatever the file holds; grey is repeated into R, G and B.
        EXPECT_EQ(channels, 4u) << c.name;
        const std::vector<double> values = decoded_values(pixels, c.format);
        // Fatal, because the loop indexes both vectors by the decoded size.
        ASSERT_EQ(values.size(), c.rgba.size()) << c.name;
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], c.rgba[i], c.tolerance) << c.name << ", element " << i;
        }
    }
}

TEST(TextureInput, LoadedImagesBecomeTexturesOfTheObjectsFormat) {
    cv::Mat image(3, 5, CV_8UC3);
    // Fills 15 texels of 3 bytes through one running index, which works because a freshly
    // allocated cv::Mat has no gaps between rows. The largest value is 44 * 5 = 220, so no byte
    // wraps and all 45 differ.
    for (int i = 0; i < 15 * 3; ++i) {
        image.data[i] = static_cast<std::uint8_t>(i * 5);
    }
    TextureInput input(queue(), Format::rgba32float);
    // Before the first successful load there is no texture to hand out.
    EXPECT_FALSE(input.get_texture());
    const std::vector<std::uint8_t> bytes = encode(image, ".png");
    ASSERT_EQ(input.load_from_data(bytes).code.value(), 0);
    const auto texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), 5u);
    EXPECT_EQ(texture->get_height(), 3u);
    EXPECT_EQ(texture->get_type(), TextureDesc::Type::texture2D);
    EXPECT_EQ(texture->get_pixel_format(), Format::rgba32float);

    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    // The format is left out here, so the comparison below also requires that the decoder's
    // default agrees with the rgba32float of the object.
    ASSERT_EQ(input.decode_image(bytes, pixels, width, height, channels).code.value(), 0);
    // The length is used as a byte count, and the texels are then compared byte for byte with what
    // decoding alone gives. This shows that the upload changes nothing.
    std::vector<std::uint8_t> texels(texture->get_length());
    ASSERT_EQ(texture->get_contents(texels.data(), texels.size()).code.value(), 0);
    EXPECT_EQ(texels, pixels);

    // One row makes a one-dimensional texture.
    ASSERT_EQ(input.load_from_data(encode(row(CV_8UC1, {{7}, {8}}), ".png")).code.value(), 0);
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::Type::texture1D);
}

TEST(TextureInput, RefusedImagesReportWhy) {
    // Hand-written: OpenCV cannot encode two channels, but decodes this grey-alpha map.
    const std::string gray_alpha_pam =
        "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
        "\x10\x20\x30\x40";
    // Begins with the PNG signature but has no valid chunks after it, so the data looks like a
    // known type and still cannot be decoded.
    const std::string not_an_image = "\x89PNG\r\n\x1a\n truncated";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Format format;
        int code;
        const char* message;
    };
    // Two kinds of refusal are told apart: 300 for an image or format that is readable but not
    // supported, 400 for data that is empty or cannot be decoded.
    const Case cases[] = {
        {"two channels",
         {gray_alpha_pam.begin(), gray_alpha_pam.end()},
         Format::rgba32float,
         300,
         "Image channels depth is not supported"},
        {"signed 16-bit", encode(cv::Mat(2, 2, CV_16SC1, cv::Scalar(-3)), ".tiff"),
         Format::rgba32float, 300, "Image pixel depth is not supported"},
        {"truncated file",
         {not_an_image.begin(), not_an_image.end()},
         Format::rgba32float,
         400,
         "Image could not be decoded"},
        {"no bytes", {}, Format::rgba32float, 400, "Image data is empty"},
        {"a format without a decoded form", encode(row(CV_8UC1, {{1}}), ".png"), Format::rgba32uint,
         300, "Pixel format has no decoded image form"},
    };
    for (const Case& c : cases) {
        // All outputs start out non-zero, so the check below shows that a refusal resets the
        // extents and does not just leave them alone.
        std::vector<std::uint8_t> pixels{1, 2, 3};
        std::size_t width = 9, height = 9, channels = 9;
        const Error decoded =
            TextureInput::decode_image(c.bytes, pixels, width, height, channels, c.format);
        EXPECT_EQ(decoded.code.value(), c.code) << c.name;
        EXPECT_EQ(decoded.message(), c.message) << c.name;
        // The three are unsigned, so one sum of zero stands for all of them being zero.
        EXPECT_EQ(width + height + channels, 0u) << c.name;

        // The same bytes through an object: the error code has to come through unchanged, and a
        // fresh object must still have no texture afterwards.
        TextureInput input(queue(), c.format);
        const Error loaded = input.load_from_data(c.bytes);
        EXPECT_EQ(loaded.code.value(), c.code) << c.name;
        EXPECT_FALSE(input.get_texture()) << c.name;
    }
}

TEST(TextureInput, RawTexelsMakeTexturesByTheirExtent) {
    struct Case {
        std::size_t width, height, depth;
        TextureDesc::Type type;
    };
    TextureInput input(queue(), Format::rgba32float);
    // The type follows from the extents: depth above 1 makes a 3D texture, otherwise height above
    // 1 makes a 2D one, otherwise it is 1D. The 4 x 1 x 2 case shows that depth counts even when
    // the height is 1.
    for (const Case c :
         {Case{6, 1, 1, TextureDesc::Type::texture1D}, Case{3, 2, 1, TextureDesc::Type::texture2D},
          Case{2, 2, 3, TextureDesc::Type::texture3D},
          Case{4, 1, 2, TextureDesc::Type::texture3D}}) {
        std::vector<float> texels(c.width * c.height * c.depth * 4);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            // Multiples of one half are exact in a float, so the texels can be compared for
            // equality after the round trip.
            texels[i] = static_cast<float>(i) * 0.5f;
        }
        ASSERT_EQ(input.load_from_image(texels, c.width, c.height, c.depth).code.value(), 0);
        const auto texture = input.get_texture();
        EXPECT_EQ(texture->get_type(), c.type) << c.width << "x" << c.height << "x" << c.depth;
        std::vector<float> back;
        ASSERT_EQ(texture->get_contents(back).code.value(), 0);
        // Brings the vector to the expected length before comparing. If too little was read, the
        // gap is filled with zeros and the comparison fails, because only element 0 of the source
        // is zero.
        back.resize(texels.size());
        EXPECT_EQ(back, texels);
    }

    // Byte texels need an object of a byte format: 2 x 2 texels of four 1-byte channels are 16
    // elements. The depth is left out, so a plain 2D texture is meant.
    std::vector<std::uint8_t> bytes(2 * 2 * 4, 9);
    TextureInput byte_input(queue(), Format::rgba8uint);
    ASSERT_EQ(byte_input.load_from_image(bytes, 2, 2).code.value(), 0);
    EXPECT_EQ(byte_input.get_texture()->get_pixel_format(), Format::rgba8uint);
}

TEST(TextureInput, RefusedTexelDataKeepsThePreviousTexture) {
    TextureInput input(queue(), Format::rgba32float);
    const std::vector<float> good(2 * 2 * 4, 1.0f);
    ASSERT_EQ(input.load_from_image(good, 2, 2).code.value(), 0);
    // Holds the shared pointer itself, so the checks below compare identity and not just equal
    // contents.
    const auto kept = input.get_texture();

    // 15 floats where 2 x 2 texels need 16: one missing element is enough to be refused.
    const std::vector<float> short_rows(2 * 2 * 4 - 1, 1.0f);
    const Error too_short = input.load_from_image(short_rows, 2, 2);
    EXPECT_EQ(too_short.code.value(), 400);
    EXPECT_EQ(too_short.message(), "Pixel data is smaller than the texture");
    // The cast gives the null literal a definite pointer type for choosing the overload.
    const Error undefined = input.load_from_image(static_cast<const void*>(nullptr), 2, 2);
    EXPECT_EQ(undefined.code.value(), 400);
    EXPECT_EQ(undefined.message(), "Pixel data is undefined");
    // The device refuses an empty extent; its message comes through.
    const Error empty = input.load_from_image(good.data(), 0, 2);
    EXPECT_EQ(empty.code.value(), 400);
    // Only a fragment is compared, so the rest of the message is free to vary.
    EXPECT_NE(empty.message().find("Unable to create texture"), std::string::npos)
        << empty.message();
    EXPECT_EQ(input.get_texture(), kept);

    // Only the cube LUT classes take cube data.
    EXPECT_EQ(input.load_from_cube_data(good.data(), 1).code.value(), 300);
    EXPECT_EQ(input.load_from_cube_data(good, 1).code.value(), 300);
    EXPECT_EQ(input.get_texture(), kept);
}

} // namespace
