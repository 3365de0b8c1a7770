// Rgba2Texture, RgbaFromTexture and Bgr8FromTexture on the real device: the upload and read-back
// paths, and reads that cannot complete, which must throw rather than hand on an image that was
// not read.
#include "gpu/framework/rgba2_texture.h"
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using morvanta::Bgr8FromTexture;
using morvanta::MemoryHolder;
using morvanta::Rgba2Texture;
using morvanta::RgbaFromTexture;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::queue;

constexpr const char* kUpload = "kernel_buffer_to_texture";
constexpr const char* kRead = "kernel_texture_to_buffer";

// Normal floats of both signs and many magnitudes; every value is distinct in its low bits.
std::vector<float> pattern(std::size_t width, std::size_t height) {
    std::vector<float> values(width * height * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float sign = (i % 3 == 0) ? -1.0f : 1.0f;
        values[i] = sign * (1.0f + static_cast<float>(i) * 1.0000001e-3f) *
                    static_cast<float>(1u << (i % 20)) * 1e-3f;
    }
    return values;
}

// Exactly representable as half floats.
std::vector<float> half_pattern(std::size_t width, std::size_t height) {
    std::vector<float> values(width * height * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(static_cast<int>(i % 64) - 16) * 0.125f;
    }
    return values;
}

std::vector<float> read_back(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> values(texture->get_width() * texture->get_height() * 4, -7.0f);
    RgbaFromTexture(queue(), values.data(), values.size() * sizeof(float), texture, false, false,
                    kRead, true, "");
    return values;
}

// The thrown text, or empty when nothing was thrown.
template <typename Call>
std::string thrown(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(TextureTransfer, FullHdFloatsRoundTripBitExactly) {
    const std::size_t width = 1920, height = 1080;
    const std::vector<float> image = pattern(width, height);
    Rgba2Texture upload(queue(), image.data(), width, height, false, false, kUpload, true, "");
    const auto texture = upload.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), width);
    EXPECT_EQ(texture->get_height(), height);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::PixelFormat::rgba32float);
    EXPECT_EQ(texture->get_type(), TextureDesc::Type::texture2D);

    const std::vector<float> back = read_back(texture);
    EXPECT_EQ(std::memcmp(back.data(), image.data(), image.size() * sizeof(float)), 0);
}

TEST(TextureTransfer, EveryUploadPathGivesTheImage) {
    struct Case {
        const char* name;
        bool device_buffer;
        bool half_float;
    };
    const Case cases[] = {
        {"host memory through the kernel", false, false},
        {"device buffer copied without a kernel", true, false},
        {"host memory into half floats", false, true},
        {"device buffer into half floats", true, true},
    };
    const std::size_t width = 7, height = 5;
    for (const Case& c : cases) {
        const std::vector<float> image =
            c.half_float ? half_pattern(width, height) : pattern(width, height);
        const auto buffer =
            MemoryHolder::Make(queue(), image.data(), image.size() * sizeof(float), 1);
        const float* source =
            c.device_buffer ? static_cast<const float*>(buffer->get_memory()) : image.data();
        Rgba2Texture upload(queue(), source, width, height, c.device_buffer, c.half_float, kUpload,
                            true, "");
        const auto texture = upload.get_texture();
        ASSERT_TRUE(texture) << c.name;
        EXPECT_EQ(texture->get_pixel_format(), c.half_float ? TextureDesc::PixelFormat::rgba16float
                                                            : TextureDesc::PixelFormat::rgba32float)
            << c.name;
        EXPECT_EQ(read_back(texture), image) << c.name;
    }
}

TEST(TextureTransfer, ANullImageKeepsThePreviousTexture) {
    const std::vector<float> image = pattern(4, 3);
    Rgba2Texture upload(queue(), image.data(), 4, 3, false, false, kUpload, true, "");
    const auto first = upload.get_texture();
    upload.set(nullptr, 8, 8, false);
    EXPECT_EQ(upload.get_texture(), first);

    Rgba2Texture empty(queue(), nullptr, 4, 3, false, false, kUpload, true, "");
    EXPECT_FALSE(empty.get_texture());
}

TEST(TextureTransfer, UploadsThatCannotCompleteThrow) {
    const std::vector<float> image = pattern(4, 4);
    const auto small = MemoryHolder::Make(queue(), image.data(), 4 * 3 * 16, 1);
    EXPECT_NE(thrown([&] {
                  Rgba2Texture(queue(), static_cast<const float*>(small->get_memory()), 4, 4, true,
                               false, kUpload, true, "");
              }),
              "");
    EXPECT_THROW(Rgba2Texture(queue(), image.data(), 0, 4, false, false, kUpload, true, ""),
                 morvanta::texture::memory_exception);
}

TEST(TextureTransfer, ReadsIntoDeviceBuffersByKernelAndByCopy) {
    const std::size_t width = 6, height = 4;
    const std::vector<float> image = pattern(width, height);
    const auto texture =
        Rgba2Texture(queue(), image.data(), width, height, false, false, kUpload, true, "")
            .get_texture();
    for (const bool use_kernel : {true, false}) {
        const auto target = MemoryHolder::Make(queue(), image.size() * sizeof(float));
        RgbaFromTexture(queue(), static_cast<float*>(const_cast<void*>(target->get_memory())),
                        texture, true, use_kernel, kRead, true, "");
        std::vector<float> back(image.size());
        ASSERT_EQ(target->get_contents(back.data(), back.size() * sizeof(float)).code.value(), 0);
        EXPECT_EQ(back, image) << (use_kernel ? "kernel" : "copy");
    }
}

TEST(TextureTransfer, ReadsThatCannotCompleteThrow) {
    const std::vector<float> image = pattern(4, 4);
    const auto texture =
        Rgba2Texture(queue(), image.data(), 4, 4, false, false, kUpload, true, "").get_texture();
    std::vector<float> target(image.size());
    const std::size_t too_small = (image.size() - 1) * sizeof(float);
    const auto small_buffer = MemoryHolder::Make(queue(), too_small);
    float* const small_device = static_cast<float*>(const_cast<void*>(small_buffer->get_memory()));

    TextureDesc uint_desc = texture->get_desc();
    uint_desc.pixel_format = TextureDesc::PixelFormat::rgba8uint;
    TextureDesc half_volume = texture->get_desc();
    half_volume.pixel_format = TextureDesc::PixelFormat::rgba16float;
    half_volume.type = TextureDesc::Type::texture3D;
    half_volume.depth = 2;
    std::vector<float> volume_target(4 * 4 * 2 * 4);

    struct Case {
        const char* name;
        std::function<void()> read;
        const char* code; // in the message
    };
    const Case cases[] = {
        {"host buffer shorter than the image",
         [&] {
             RgbaFromTexture(queue(), target.data(), too_small, texture, false, false, kRead, true,
                             "");
         },
         "(code: 603)"},
        {"no host buffer",
         [&] { RgbaFromTexture(queue(), nullptr, texture, false, false, kRead, true, ""); },
         "(code: 603)"},
        {"no texture",
         [&] { RgbaFromTexture(queue(), target.data(), nullptr, false, false, kRead, true, ""); },
         "(code: 603)"},
        {"device buffer shorter than the image, by kernel",
         [&] { RgbaFromTexture(queue(), small_device, texture, true, true, kRead, true, ""); },
         "(code: 603)"},
        {"device buffer shorter than the image, by copy",
         [&] { RgbaFromTexture(queue(), small_device, texture, true, false, kRead, true, ""); },
         "(code: 603)"},
        {"integer texture into floats",
         [&] {
             RgbaFromTexture(queue(), target.data(), TextureHolder::Make(queue(), uint_desc), false,
                             false, kRead, true, "");
         },
         "(code: 300)"},
        // The widening kernel reads 2D images only.
        {"half-float volume",
         [&] {
             RgbaFromTexture(queue(), volume_target.data(),
                             TextureHolder::Make(queue(), half_volume), false, false, kRead, true,
                             "");
         },
         "(code: 300)"},
    };
    for (const Case& c : cases) {
        const std::string message = thrown(c.read);
        EXPECT_NE(message.find(c.code), std::string::npos) << c.name << ": " << message;
    }
}

// Values where the 8-bit conversion has its edges: both sides of each rounding step (halves go to
// the even byte), the saturation at 0 and 255, and the products of 2^31 and more, NaN and the
// infinities, which the host's conversion turns into 0 through its integer overflow value.
std::vector<float> byte_edges(std::size_t width, std::size_t height) {
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {-1.0f,         -0.0f,          0.0f,         1e-40f,       0.5f / 255,
                           1.5f / 255,    2.5f / 255,     127.5f / 255, 128.5f / 255, 254.5f / 255,
                           254.6f / 255,  1.0f,           1.0001f,      2.0f,         1e6f,
                           8421504.0f,    8421505.0f,     1e20f,        inf,          -inf,
                           std::nanf(""), -std::nanf(""), 0.3f,         0.7f};
    std::vector<float> values(width * height * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Every third value a smooth one, so each run holds both kinds.
        values[i] =
            i % 3 == 2 ? static_cast<float>(i % 251) / 250.0f : edges[(i / 3) % std::size(edges)];
    }
    return values;
}

// What the view showed before the bytes were made on the device: the floats read back, then
// converted to 8 bits and BGR by OpenCV.
std::vector<std::uint8_t> host_bytes(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> floats = read_back(texture);
    const cv::Mat rgba(static_cast<int>(texture->get_height()),
                       static_cast<int>(texture->get_width()), CV_32FC4, floats.data());
    cv::Mat bytes;
    rgba.convertTo(bytes, CV_8UC4, 255.0);
    cv::Mat bgr;
    cv::cvtColor(bytes, bgr, cv::COLOR_RGBA2BGR);
    return {bgr.data, bgr.data + bgr.total() * bgr.elemSize()};
}

TEST(TextureTransfer, TheViewBytesAreTheHostConversionOfTheFloats) {
    struct Case {
        const char* name;
        std::size_t width;
        std::size_t height;
        bool half_float;
    };
    const Case cases[] = {
        {"whole runs and a shorter last one", 37, 5, false},
        {"whole runs only", 32, 3, false},
        {"narrower than a run", 5, 2, false},
        {"half floats", 21, 3, true},
    };
    // One reader for every size: its device buffer follows the size.
    Bgr8FromTexture reader(queue(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> values = byte_edges(c.width, c.height);
        const auto texture = Rgba2Texture(queue(), values.data(), c.width, c.height, false,
                                          c.half_float, kUpload, true, "")
                                 .get_texture();
        std::vector<std::uint8_t> bytes(c.width * c.height * 3, 0xab);
        reader.read(texture, bytes.data(), bytes.size());
        EXPECT_EQ(bytes, host_bytes(texture));
    }
}

TEST(TextureTransfer, ByteReadsThatCannotCompleteThrowAndWriteNothing) {
    const std::vector<float> image = pattern(20, 2);
    TextureDesc desc;
    desc.width = 20;
    desc.height = 2;
    const auto texture = TextureHolder::Make(queue(), desc, image.data());
    TextureDesc volume = desc;
    volume.type = TextureDesc::Type::texture3D;
    volume.depth = 2;
    std::vector<std::uint8_t> target(20 * 2 * 3 * 2, 0xab);
    Bgr8FromTexture reader(queue(), "");
    const struct {
        const char* name;
        std::function<void()> read;
        const char* code;
    } cases[] = {
        {"target shorter than the image",
         [&] { reader.read(texture, target.data(), 20 * 2 * 3 - 1); }, "(code: 603)"},
        {"no target", [&] { reader.read(texture, nullptr, target.size()); }, "(code: 603)"},
        {"no texture", [&] { reader.read(nullptr, target.data(), target.size()); }, "(code: 603)"},
        {"a volume",
         [&] { reader.read(TextureHolder::Make(queue(), volume), target.data(), target.size()); },
         "(code: 300)"},
    };
    for (const auto& c : cases) {
        const std::string message = thrown(c.read);
        EXPECT_NE(message.find(c.code), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(target, std::vector<std::uint8_t>(target.size(), 0xab)) << c.name;
    }
}

} // namespace
