// The two texture storages side by side: every sampler mode reads the same values from buffers
// as from images, and the formats images leave undefined have one meaning on buffers.
#include "gpu/opencl/cl_texture_holder.h"
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using opencl::TextureStorage;
using Format = TextureDesc::PixelFormat;
using Type = TextureDesc::Type;

// The device library's sampler modes (lib/opencl/texture.cl).
constexpr int kNormalized = 1;
constexpr int kLinear = 2;
constexpr int kClamp = 4;
constexpr int kRepeat = 8;
constexpr int kMirroredRepeat = 12;

struct Mode {
    const char* name;
    int bits;
};

// Every mode OpenCL defines: repeat and mirrored repeat exist for normalised coordinates only.
const Mode kModes[] = {
    {"nearest, texels, clamp to edge", 0},
    {"linear, texels, clamp to edge", kLinear},
    {"nearest, texels, clamp", kClamp},
    {"linear, texels, clamp", kClamp | kLinear},
    {"nearest, normalised, clamp to edge", kNormalized},
    {"linear, normalised, clamp to edge", kNormalized | kLinear},
    {"nearest, normalised, clamp", kNormalized | kClamp},
    {"linear, normalised, clamp", kNormalized | kClamp | kLinear},
    {"nearest, normalised, repeat", kNormalized | kRepeat},
    {"linear, normalised, repeat", kNormalized | kRepeat | kLinear},
    {"nearest, normalised, mirrored repeat", kNormalized | kMirroredRepeat},
    {"linear, normalised, mirrored repeat", kNormalized | kMirroredRepeat | kLinear},
};

const DeviceProgram& program(TextureStorage storage) {
    const DeviceProgram& p = DeviceProgram::get({}, storage);
    EXPECT_EQ(p.error(), "");
    return p;
}

// Distinct values on every texel and channel, some outside [0, 1]; exact in half floats.
std::vector<float> texels(std::size_t count) {
    std::vector<float> values(count * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>((i * 37) % 29) * 0.125f - 1.0f;
    }
    return values;
}

std::vector<std::uint16_t> to_half(const std::vector<float>& values) {
    // Every value of texels() is a multiple of 1/8 below 4 in magnitude: exact in half floats.
    std::vector<std::uint16_t> halves;
    for (const float value : values) {
        if (value == 0.0f) {
            halves.push_back(0);
            continue;
        }
        int exponent = 0;
        const float mantissa = std::frexp(std::fabs(value), &exponent); // [0.5, 1)
        const auto bits = static_cast<std::uint16_t>(
            ((exponent + 14) << 10) | (static_cast<int>(std::lround(mantissa * 2048.0f)) & 0x3FF));
        halves.push_back(static_cast<std::uint16_t>(bits | (value < 0 ? 0x8000 : 0)));
    }
    return halves;
}

float from_half(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const double magnitude = exponent == 31 ? INFINITY
                             : exponent == 0
                                 ? std::ldexp((h & 0x3FF) / 1024.0, -14)
                                 : std::ldexp(1.0 + (h & 0x3FF) / 1024.0, exponent - 15);
    return static_cast<float>((h & 0x8000) ? -magnitude : magnitude);
}

// Coordinates on every axis: inside, on texel centres and edges, outside on both sides, far
// outside and exactly on the repeat boundaries.
std::vector<float> axis_coords(bool normalized, int size) {
    const std::vector<float> units = {0.0f,  0.1f,  0.5f,  0.37f, 0.999f, 1.0f,  1.25f,
                                      -0.3f, -1.0f, -1.7f, 2.6f,  3.05f,  -4.4f, 0.62f};
    std::vector<float> coords;
    for (const float u : units) {
        coords.push_back(normalized ? u : u * static_cast<float>(size) + 0.25f);
    }
    return coords;
}

struct Volume {
    Type type;
    std::array<std::size_t, 3> extent;
};

// In the order of the probe's arguments.
const Volume kVolumes[] = {
    {Type::texture1D, {7, 1, 1}},
    {Type::texture2D, {5, 3, 1}},
    {Type::texture3D, {3, 4, 2}},
};

std::vector<std::array<float, 4>> coordinates(const Volume& volume, bool normalized) {
    std::vector<std::array<float, 4>> result;
    const auto xs = axis_coords(normalized, static_cast<int>(volume.extent[0]));
    const auto ys = axis_coords(normalized, static_cast<int>(volume.extent[1]));
    const auto zs = axis_coords(normalized, static_cast<int>(volume.extent[2]));
    for (std::size_t i = 0; i < xs.size(); ++i) {
        for (std::size_t j = 0; j < ys.size(); j += 3) {
            result.push_back({xs[i], ys[(i + j) % ys.size()], zs[(i * 5 + j) % zs.size()], 0.0f});
        }
    }
    return result;
}

// A texture in the program's storage holding `values` (texels() when empty), as half floats
// where the format asks.
std::unique_ptr<opencl::TextureHolder> texture_of(const DeviceProgram& p, Format format,
                                                  const Volume& volume,
                                                  std::vector<float> values = {}) {
    TextureDesc desc;
    desc.type = volume.type;
    desc.width = volume.extent[0];
    desc.height = volume.extent[1];
    desc.depth = volume.extent[2];
    desc.pixel_format = format;
    if (values.empty()) {
        values = texels(desc.width * desc.height * desc.depth);
    }
    const std::vector<std::uint16_t> halves = to_half(values);
    const void* data = format == Format::rgba16float ? static_cast<const void*>(halves.data())
                                                     : static_cast<const void*>(values.data());
    return std::make_unique<opencl::TextureHolder>(p.queue(), desc, data, false, p.storage());
}

cl_mem memory_of(const opencl::TextureHolder& texture) {
    return static_cast<cl_mem>(const_cast<void*>(texture.get_memory()));
}

// The reads of every volume in one mode, one after another.
std::vector<float> sample(TextureStorage storage, Format format, int mode) {
    const DeviceProgram& p = program(storage);
    std::vector<std::unique_ptr<opencl::TextureHolder>> textures;
    std::vector<Mem> coords;
    std::vector<Mem> outs;
    std::vector<Arg> args;
    std::size_t count = 0;
    for (const Volume& volume : kVolumes) {
        textures.push_back(texture_of(p, format, volume));
        const auto at = coordinates(volume, (mode & kNormalized) != 0);
        count = at.size();
        coords.push_back(p.buffer(at));
        outs.push_back(p.buffer(count * 16));
        args.push_back(arg(memory_of(*textures.back())));
    }
    for (std::size_t i = 0; i < coords.size(); ++i) {
        args.push_back(arg(coords[i]));
    }
    for (std::size_t i = 0; i < outs.size(); ++i) {
        args.push_back(arg(outs[i]));
    }
    EXPECT_TRUE(p.run("probe_sample_" + std::to_string(mode), {count}, args));
    std::vector<float> result;
    for (const Mem& out : outs) {
        const std::vector<float> values = p.read<float>(out, count * 4);
        result.insert(result.end(), values.begin(), values.end());
    }
    return result;
}

TEST(TextureStorage, EverySamplerModeReadsAsImagesDo) {
    for (const Format format : {Format::rgba32float, Format::rgba16float}) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(mode.name) +
                         (format == Format::rgba16float ? ", half" : ", float"));
            const std::vector<float> buffers = sample(TextureStorage::buffers, format, mode.bits);
            const std::vector<float> images = sample(TextureStorage::images, format, mode.bits);
            ASSERT_EQ(images.size(), buffers.size());
            const std::size_t per_volume = images.size() / std::size(kVolumes);
            for (std::size_t i = 0; i < images.size(); ++i) {
                ASSERT_NEAR(buffers[i], images[i], 2e-6f * (1.0f + std::fabs(images[i])))
                    << i / per_volume + 1 << "D texture, read " << i % per_volume / 4 << " channel "
                    << i % 4;
            }
        }
    }
}

// The volume reads of one mode through sample_texture16, sixteen at a time, beside the same
// reads one by one; the coordinates are padded to a multiple of sixteen with the first ones.
std::pair<std::vector<float>, std::vector<float>> sample16(TextureStorage storage, Format format,
                                                           int mode) {
    const DeviceProgram& p = program(storage);
    const Volume& volume = kVolumes[2];
    const auto texture = texture_of(p, format, volume);
    const cl_mem memory = memory_of(*texture);
    auto at = coordinates(volume, (mode & kNormalized) != 0);
    for (std::size_t i = 0; at.size() % 16 != 0; ++i) {
        at.push_back(at[i]);
    }
    const Mem coords = p.buffer(at);
    const Mem at_once = p.buffer(at.size() * 16);
    const Mem one_by_one = p.buffer(at.size() * 16);
    EXPECT_TRUE(p.run("probe_sample16_" + std::to_string(mode), {at.size() / 16},
                      {arg(memory), arg(coords), arg(at_once), arg(one_by_one)}));
    return {p.read<float>(at_once, at.size() * 4), p.read<float>(one_by_one, at.size() * 4)};
}

// Sixteen at once is the same read: exactly on buffers of either format (float textures take
// the vector path, others the texel-by-texel one) and on images.
TEST(TextureStorage, SixteenVolumeReadsAtOnceGiveWhatEachReadGives) {
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        for (const Format format : {Format::rgba32float, Format::rgba16float}) {
            for (const Mode& mode : kModes) {
                SCOPED_TRACE(std::string(mode.name) +
                             (format == Format::rgba16float ? ", half" : ", float") +
                             (storage == TextureStorage::images ? ", images" : ", buffers"));
                const auto [at_once, one_by_one] = sample16(storage, format, mode.bits);
                ASSERT_EQ(at_once.size(), one_by_one.size());
                for (std::size_t i = 0; i < at_once.size(); ++i) {
                    ASSERT_EQ(at_once[i], one_by_one[i])
                        << "read " << i / 4 << " channel " << i % 4;
                }
            }
        }
    }
}

// Sixteen texels a row at once: reads clamp to the edge on both sides as read_image does, writes
// past the right edge are dropped rather than landing in the next row (the last row is never
// dispatched and keeps its sentinel), in either storage and format.
TEST(TextureStorage, SixteenTexelsOfARowReadAndWriteAsEachTexelDoes) {
    constexpr std::size_t kWidth = 37;
    constexpr std::size_t kHeight = 3;
    constexpr int kShift = 2;
    for (const TextureStorage storage : {TextureStorage::buffers, TextureStorage::images}) {
        for (const Format format : {Format::rgba32float, Format::rgba16float}) {
            SCOPED_TRACE(std::string(format == Format::rgba16float ? "half" : "float") +
                         (storage == TextureStorage::images ? ", images" : ", buffers"));
            const DeviceProgram& p = program(storage);
            const Volume plane{Type::texture2D, {kWidth, kHeight, 1}};
            const std::vector<float> values = texels(kWidth * kHeight);
            const auto source = texture_of(p, format, plane, values);
            const auto target =
                texture_of(p, format, plane, std::vector<float>(values.size(), -7.0f));
            ASSERT_TRUE(p.run("probe_rows16", {(kWidth + 15) / 16, kHeight - 1},
                              {arg(memory_of(*source)), arg(memory_of(*target)), arg(kShift)}));
            const bool half = format == Format::rgba16float;
            std::vector<float> result(values.size());
            if (half) {
                std::vector<std::uint16_t> stored(values.size());
                ASSERT_EQ(target->get_contents(stored.data(), stored.size() * 2).code.value(), 0);
                std::transform(stored.begin(), stored.end(), result.begin(), from_half);
            } else {
                ASSERT_EQ(target->get_contents(result.data(), result.size() * 4).code.value(), 0);
            }
            for (std::size_t y = 0; y < kHeight; ++y) {
                for (std::size_t x = 0; x < kWidth; ++x) {
                    const std::size_t from =
                        y * kWidth + static_cast<std::size_t>(std::max<int>(int(x) - kShift, 0));
                    for (std::size_t c = 0; c < 4; ++c) {
                        const float expected = y + 1 == kHeight ? -7.0f : values[from * 4 + c];
                        ASSERT_EQ(result[(y * kWidth + x) * 4 + c], expected)
                            << "texel " << x << ", " << y << " channel " << c;
                    }
                }
            }
        }
    }
}

// Images leave float access to integer formats undefined; buffers keep the value: reads give
// the integer, writes round to nearest even and saturate. Half floats round to nearest even.
TEST(TextureStorage, BuffersWriteEveryFormatByValue) {
    const DeviceProgram& p = program(TextureStorage::buffers);
    const std::vector<float> colours = {300.7f, -5.0f, 3.5f, 2.5f, 1.0f, 1000.3f, 0.49f, 70000.0f};
    struct Case {
        Format format;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {Format::rgba8uint, {255, 0, 4, 2, 1, 255, 0, 255}},
        {Format::rgba16uint, {301, 0, 4, 2, 1, 1000, 0, 65535}},
        {Format::rgba32uint, {301, 0, 4, 2, 1, 1000, 0, 70000}},
        {Format::rgba16float, {300.75, -5, 3.5, 2.5, 1, 1000.5, 0.48999023, INFINITY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        TextureDesc desc;
        desc.width = 2;
        desc.height = 1;
        desc.pixel_format = c.format;
        const opencl::TextureHolder texture(p.queue(), desc, nullptr, false,
                                            TextureStorage::buffers);
        const Mem source = p.buffer(colours);
        const cl_mem memory = static_cast<cl_mem>(const_cast<void*>(texture.get_memory()));
        ASSERT_TRUE(p.run("probe_write_2d", {2, 1}, {arg(memory), arg(source)}));
        std::vector<std::uint8_t> bytes(desc.length());
        ASSERT_EQ(texture.get_contents(bytes.data(), bytes.size()).code.value(), 0);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            double value = 0;
            switch (c.format) {
            case Format::rgba8uint:
                value = bytes[i];
                break;
            case Format::rgba16uint:
                value = reinterpret_cast<const std::uint16_t*>(bytes.data())[i];
                break;
            case Format::rgba32uint:
                value = reinterpret_cast<const std::uint32_t*>(bytes.data())[i];
                break;
            default:
                value = from_half(reinterpret_cast<const std::uint16_t*>(bytes.data())[i]);
                break;
            }
            if (std::isinf(c.expected[i])) {
                EXPECT_EQ(value, c.expected[i]) << "channel " << i;
            } else {
                EXPECT_NEAR(value, c.expected[i], 1e-6) << "channel " << i;
            }
        }
    }
}

} // namespace
} // namespace morvanta::test
