// Textures and buffers on the real device: descriptors, creation errors, uploads and read-backs.
#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/cl_texture_holder.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/memory_exception.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using morvanta::MemoryHolder;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using Format = TextureDesc::PixelFormat;

using morvanta::test::queue;

// Fields not set here keep the defaults checked below: a 2D texture of depth 1 with four channels
// and mem_flags 1. Tests that need another shape change the returned descriptor.
TextureDesc desc_of(std::size_t width, std::size_t height, Format format = Format::rgba32float) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    return desc;
}

// Turns the creation exception into its text so that tests can match the start of the message.
// When nothing is thrown the result is "no error", which matches no expected prefix, so a creation
// that wrongly succeeds fails the comparison. An exception of another type is not caught and fails
// the calling test.
std::string make_error(const TextureDesc& desc) {
    try {
        TextureHolder::Make(queue(), desc);
    } catch (const morvanta::texture::memory_exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(TextureDesc, DefaultsEqualityAndLength) {
    const TextureDesc desc;
    EXPECT_EQ(desc.width, 0u);
    EXPECT_EQ(desc.height, 0u);
    EXPECT_EQ(desc.depth, 1u);
    EXPECT_EQ(desc.channels, 4u);
    EXPECT_EQ(desc.pixel_format, Format::rgba32float);
    EXPECT_EQ(desc.type, TextureDesc::Type::texture2D);
    EXPECT_EQ(desc.mem_flags, 1);

    // The label takes no part in equality, while mem_flags does: two descriptors that differ only
    // in their label compare equal.
    TextureDesc labelled = desc_of(8, 8);
    labelled.label = "ping";
    EXPECT_EQ(labelled, desc_of(8, 8));
    TextureDesc flagged = desc_of(8, 8);
    flagged.mem_flags = 8;
    EXPECT_FALSE(flagged == desc_of(8, 8));

    struct Case {
        Format format;
        std::size_t length;
    };
    // Lengths are in bytes: 100 x 50 is 5000 texels, at 8 bytes each for the 16-bit formats
    // (40000), 16 for the 32-bit ones (80000) and 4 for rgba8uint (20000).
    for (const Case c : {Case{Format::rgba16float, 40000}, Case{Format::rgba32float, 80000},
                         Case{Format::rgba8uint, 20000}, Case{Format::rgba16uint, 40000},
                         Case{Format::rgba32uint, 80000}}) {
        EXPECT_EQ(desc_of(100, 50, c.format).length(), c.length);
        // A created texture must report the same length as its descriptor, since callers size
        // their buffers by either.
        EXPECT_EQ(TextureHolder::Make(queue(), desc_of(100, 50, c.format))->get_length(), c.length);
    }
}

TEST(TextureHolder, CreationFailuresAreMemoryExceptions) {
    // A default descriptor is 0 by 0, which cannot be created. rfind with position 0 tries the
    // start of the string alone, so a result of 0 means the message begins with the prefix; the
    // text after it is left open.
    EXPECT_EQ(make_error(TextureDesc{}).rfind("Unable to create texture: ", 0), 0u)
        << make_error(TextureDesc{});
    TextureDesc unknown_format = desc_of(4, 4);
    unknown_format.pixel_format = static_cast<Format>(9);
    EXPECT_EQ(make_error(unknown_format).rfind("Unable to create texture: ", 0), 0u);
    try {
        // Without a queue the failure has a message of its own, so it can be told apart from a
        // texture the device refused.
        TextureHolder::Make(nullptr, desc_of(4, 4));
        FAIL() << "no error";
    } catch (const morvanta::texture::memory_exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Unable to get OpenCL the device", 0), 0u);
    }
}

// Values outside [0, 1] survive float textures; every format reads back as it was written, and
// so does a frame of a few megabytes (copied in over threads, the last share shorter) and one
// large enough for memory of its own on huge pages.
TEST(TextureHolder, UploadsAndReadsBackEveryFormat) {
    struct Case {
        Format format;
        std::size_t width, height;
    };
    // The small 5 x 3 cases cover the formats. The last two cover the size paths: 509 x 301 texels
    // of 16 bytes are 2,451,344 bytes, and 1031 x 1029 are 16,974,384, just over 16 MiB.
    for (const Case c : {Case{Format::rgba16float, 5, 3}, Case{Format::rgba32float, 5, 3},
                         Case{Format::rgba8uint, 5, 3}, Case{Format::rgba16uint, 5, 3},
                         Case{Format::rgba32uint, 5, 3}, Case{Format::rgba32float, 509, 301},
                         Case{Format::rgba32float, 1031, 1029}}) {
        const Format format = c.format;
        const TextureDesc desc = desc_of(c.width, c.height, format);
        std::vector<std::uint8_t> texels(desc.length());
        // The cast wraps modulo 256, and as 7 is odd the pattern runs through all 256 byte values
        // before it repeats.
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        // Arbitrary bytes read as floats could be NaNs, so this format gets real numbers instead:
        // -3.0, -2.5, -2.0 and so on, which leave [0, 1] on both sides. Even the largest frame has
        // about 4.2 million floats, few enough for each of these half steps to be exact and
        // distinct.
        if (format == Format::rgba32float) {
            auto* values = reinterpret_cast<float*>(texels.data());
            for (std::size_t i = 0; i < texels.size() / 4; ++i) {
                values[i] = static_cast<float>(i) * 0.5f - 3.0f;
            }
        }
        // The 5 x 3 case holds 60 halves, so the bit patterns run from 0x3C00 to 0x3C3B, well
        // below 0x7C00 where infinities and NaNs begin.
        if (format == Format::rgba16float) {
            auto* halves = reinterpret_cast<std::uint16_t*>(texels.data());
            for (std::size_t i = 0; i < texels.size() / 2; ++i) {
                halves[i] = static_cast<std::uint16_t>(0x3C00 + i); // finite halves near 1
            }
        }
        const auto texture = TextureHolder::Make(queue(), desc, texels.data());
        // Starts as zeros, which differ from the texels, so a read-back that reports success but
        // copies nothing still fails.
        std::vector<std::uint8_t> back(desc.length(), 0);
        const morvanta::Error error = texture->get_contents(back.data(), back.size());
        EXPECT_EQ(error.code.value(), 0) << error.message();
        EXPECT_TRUE(back == texels)
            << "format " << static_cast<int>(format) << ", " << c.width << " x " << c.height;
    }
}

// Writes land in the texture's own memory: a frame of a few megabytes (split over threads, the
// last share shorter), one on huge pages and a small texture of every format read back as written.
TEST(TextureHolder, WritesIntoTheExistingTextureAndRefusesAShortBuffer) {
    struct Case {
        Format format;
        std::size_t width, height;
    };
    for (const Case c : {Case{Format::rgba32float, 509, 301}, Case{Format::rgba32float, 1031, 1029},
                         Case{Format::rgba16float, 7, 3}, Case{Format::rgba8uint, 7, 3},
                         Case{Format::rgba32uint, 7, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const TextureDesc desc = desc_of(c.width, c.height, c.format);
        // Created without texels, so the contents checked below can only come from set_contents.
        // The handle is noted first and compared after the write: an implementation that replaced
        // the texture with a new one would fail there.
        const auto texture = TextureHolder::Make(queue(), desc);
        const void* memory = texture->get_memory();
        std::vector<std::uint8_t> texels(desc.length());
        // Odd bytes are the high bytes of each half and, on a little-endian host, the top byte of
        // each float. They stay at or below 59 (0x3B), while an infinity or NaN needs at least
        // 0x7C in a half and 0x7F in a float. Even bytes may take any value.
        for (std::size_t i = 0; i < texels.size(); ++i) {
            // Every second byte kept low: finite halves and floats.
            texels[i] = static_cast<std::uint8_t>(i % 2 == 0 ? i * 13 + 5 : (i / 2) % 60);
        }
        ASSERT_EQ(texture->set_contents(texels.data(), texels.size()).code.value(), 0);
        EXPECT_EQ(texture->get_memory(), memory);
        std::vector<std::uint8_t> back(desc.length(), 0);
        ASSERT_EQ(texture->get_contents(back.data(), back.size()).code.value(), 0);
        EXPECT_TRUE(back == texels);

        // One byte short is enough to be refused, and so is a null pointer given with the right
        // length. The read-back that follows shows that neither refused call changed a texel.
        const std::vector<std::uint8_t> other(desc.length() - 1, 0xAB);
        const morvanta::Error error = texture->set_contents(other.data(), other.size());
        EXPECT_EQ(error.code.value(), 603);
        EXPECT_EQ(texture->set_contents(nullptr, desc.length()).code.value(), 603);
        ASSERT_EQ(texture->get_contents(back.data(), back.size()).code.value(), 0);
        EXPECT_TRUE(back == texels);
    }
}

TEST(TextureHolder, ReadBackIntoAShortBufferLeavesItUntouched) {
    const auto texture = TextureHolder::Make(queue(), desc_of(4, 4));
    // The texture holds 4 x 4 x 16 = 256 bytes and the buffer 255. Its 0xAB filling shows up a
    // partial copy made before the length check.
    std::vector<std::uint8_t> buffer(texture->get_length() - 1, 0xAB);
    const morvanta::Error error = texture->get_contents(buffer.data(), buffer.size());
    EXPECT_EQ(error.code.value(), 603);
    EXPECT_EQ(error.message(), "Texture length greater then buffer length");
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0xAB));

    // The vector overload sizes an empty vector itself; the element count expected here is
    // get_length(), 256 for this texture.
    std::vector<float> grown;
    EXPECT_EQ(texture->get_contents(grown).code.value(), 0);
    EXPECT_EQ(grown.size(), texture->get_length());
}

TEST(TextureHolder, CopiesIntoADeviceBufferAndBack) {
    const TextureDesc desc = desc_of(6, 2);
    // The descriptor's length is in bytes: 6 x 2 x 16 = 192, which makes 48 floats.
    std::vector<float> texels(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = static_cast<float>(i);
    }
    const auto texture = TextureHolder::Make(queue(), desc, texels.data());
    // A null target comes back as an error value and not as an exception, unlike the failures of
    // Make.
    EXPECT_EQ(texture->copy_to_buffer(nullptr).code.value(), 603);
    EXPECT_EQ(texture->copy_to_buffer(nullptr).message(), "Target buffer is undefined");

    // The target is allocated with exactly the texture's length, so the byte comparison below
    // covers the whole buffer.
    const auto buffer = MemoryHolder::Make(queue(), desc.length());
    EXPECT_EQ(texture->copy_to_buffer(buffer->get_memory()).code.value(), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(buffer->get_contents(bytes).code.value(), 0);
    ASSERT_EQ(bytes.size(), desc.length());
    EXPECT_EQ(std::memcmp(bytes.data(), texels.data(), bytes.size()), 0);

    // And from that buffer, and from the first image, into new textures on the device.
    const auto from_buffer = TextureHolder::Make(queue(), desc, buffer->get_memory(), true);
    // The final true marks the pointer as device memory. It may be a buffer or an image, and the
    // same call accepts both; without the flag the pointer is taken as texels in host memory.
    const auto from_image = TextureHolder::Make(queue(), desc, texture->get_memory(), true);
    for (const auto& copy : {from_buffer, from_image}) {
        // Filled with -1, a value no texel has, so floats that were not copied are noticed.
        std::vector<float> back(texels.size(), -1.0f);
        EXPECT_EQ(copy->get_contents(back.data(), desc.length()).code.value(), 0);
        EXPECT_EQ(back, texels);
    }
}

// The kind of the source is found from the memory object itself: a 2 x 2 x 2 volume offered to a
// 2D descriptor is refused, and the message carries the OpenCL object type it found.
TEST(TextureHolder, DeviceCopyFromAnotherKindOfImageIsRefused) {
    TextureDesc volume = desc_of(2, 2);
    volume.depth = 2;
    volume.type = TextureDesc::Type::texture3D;
    const auto source = TextureHolder::Make(queue(), volume);
    try {
        TextureHolder::Make(queue(), desc_of(2, 2), source->get_memory(), true);
        FAIL() << "no error";
    } catch (const morvanta::texture::memory_exception& error) {
        EXPECT_STREQ(error.what(), ("Unable to copy image from object buffer type " +
                                    std::to_string(CL_MEM_OBJECT_IMAGE3D))
                                       .c_str());
    }
}

// The setting decides where the driver allocates, as the driver reports it, and shared
// allocations hold their contents as the others do.
cl_uint map_count(const std::shared_ptr<TextureHolder>& texture) {
    // An unmap is a queued command, so the queue is drained before the count is read; otherwise a
    // map already let go could still be counted.
    clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue())));
    cl_uint count = 0;
    clGetMemObjectInfo(static_cast<cl_mem>(const_cast<void*>(texture->get_memory())),
                       CL_MEM_MAP_COUNT, sizeof count, &count, nullptr);
    return count;
}

// A frame in host memory is read in place: the map gives what a read-back gives, holds the
// texture until its last copy goes (here on another thread) and then ends. Where the host would
// get a copy there is no map.
TEST(TextureHolder, AFrameInHostMemoryIsMappedInPlaceUntilLetGo) {
    const TextureDesc desc = desc_of(1031, 1029);
    std::vector<float> texels(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < texels.size(); ++i) {
        // The remainder keeps the values small enough for quarter steps to be exact in a float,
        // from -7.0 up to 24993.5.
        texels[i] = static_cast<float>(i % 100003) * 0.25f - 7.0f;
    }
    // In buffers whatever storage the program was built for, which the map does not use.
    std::shared_ptr<TextureHolder> texture = std::make_shared<morvanta::opencl::TextureHolder>(
        queue(), desc, texels.data(), false, morvanta::opencl::TextureStorage::buffers);
    std::shared_ptr<const void> mapped = morvanta::opencl::map_host_texels(texture);
    ASSERT_NE(mapped, nullptr);
    std::vector<float> back;
    ASSERT_EQ(texture->get_contents(back).code.value(), 0);
    EXPECT_EQ(std::memcmp(mapped.get(), back.data(), desc.length()), 0);
    EXPECT_EQ(std::memcmp(mapped.get(), texels.data(), desc.length()), 0);
    // The read-back above must leave no map of its own behind: the one counted here is the one
    // still held in mapped.
    EXPECT_EQ(map_count(texture), 1u);

    // A weak pointer watches the number of owners without adding to it. After the reset two
    // remain, kept and the map itself, which shows that the map alone would keep the texture
    // alive.
    const std::weak_ptr<TextureHolder> watched = texture;
    const std::shared_ptr<TextureHolder> kept = texture;
    texture.reset();
    EXPECT_EQ(watched.use_count(), 2);
    // The map is moved into the thread, so that its last copy is dropped there, and mutable lets
    // the lambda reset its capture. The join makes sure the release has happened before the counts
    // are checked.
    std::thread([held = std::move(mapped)]() mutable { held.reset(); }).join();
    // The driver may count the unmap off a moment after the queue's finish returns: seen on a
    // loaded machine under the sanitizers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for at most five seconds, so a map that never ends fails the check below and does not
    // hang the test.
    while (map_count(kept) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(map_count(kept), 0u);
    // Only kept is left: ending the map also gave up its hold on the texture.
    EXPECT_EQ(watched.use_count(), 1);

    // Two cases without a map: 64 x 64 x 16 = 65,536 bytes is too small even in buffers, and image
    // storage gives none even for the large frame that was mapped above.
    const TextureDesc small = desc_of(64, 64);
    const std::vector<float> zeros(small.length() / sizeof(float));
    EXPECT_EQ(morvanta::opencl::map_host_texels(std::make_shared<morvanta::opencl::TextureHolder>(
                  queue(), small, zeros.data(), false, morvanta::opencl::TextureStorage::buffers)),
              nullptr);
    const auto image = std::make_shared<morvanta::opencl::TextureHolder>(
        queue(), desc, texels.data(), false, morvanta::opencl::TextureStorage::images);
    EXPECT_EQ(morvanta::opencl::map_host_texels(image), nullptr);
}

TEST(TextureHolder, TheSharedMemorySettingReachesEveryAllocation) {
    // Asks the driver for the flags the memory was really created with, so the test does not
    // depend on what the holder says about itself.
    const auto flags_of = [](const void* memory) {
        cl_mem_flags flags = 0;
        EXPECT_EQ(clGetMemObjectInfo(static_cast<cl_mem>(const_cast<void*>(memory)), CL_MEM_FLAGS,
                                     sizeof flags, &flags, nullptr),
                  CL_SUCCESS);
        return flags;
    };
    const float texel[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    auto& registry = morvanta::gpu_device_cache::instance();
    // The setting belongs to the shared registry and outlives this test, so the earlier value is
    // kept and put back in each round.
    const bool before = morvanta::gpu_device_cache::prefers_shared_memory(queue());
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        registry.prefer_shared_memory(shared);
        EXPECT_EQ(morvanta::gpu_device_cache::prefers_shared_memory(queue()), shared);
        const auto texture = TextureHolder::Make(queue(), desc_of(1, 1), texel);
        const auto buffer = MemoryHolder::Make(queue(), texel, sizeof texel);
        // Restored as soon as both objects exist. The setting matters when memory is allocated, so
        // the flags checked below still reflect the value that was set for this round.
        registry.prefer_shared_memory(before);
        EXPECT_EQ((flags_of(texture->get_memory()) & CL_MEM_ALLOC_HOST_PTR) != 0, shared);
        EXPECT_EQ((flags_of(buffer->get_memory()) & CL_MEM_ALLOC_HOST_PTR) != 0, shared);
        float back[4] = {};
        EXPECT_EQ(texture->get_contents(back, sizeof back).code.value(), 0);
        EXPECT_EQ(std::memcmp(back, texel, sizeof back), 0);
        EXPECT_EQ(buffer->get_contents(back, sizeof back).code.value(), 0);
        EXPECT_EQ(std::memcmp(back, texel, sizeof back), 0);
    }
}

TEST(MemoryHolder, CreationAndWrappingErrors) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    };
    const auto image = TextureHolder::Make(queue(), desc_of(2, 2));
    // The typed zero selects the overload that takes a length; a bare 0 could also convert to a
    // pointer. The second case passes an image's handle to the overload that wraps existing
    // memory, which accepts buffers only.
    const Case cases[] = {
        {"zero length", [] { MemoryHolder::Make(queue(), std::size_t{0}); },
         "Device memory could not be allocated with size: 0"},
        {"image as buffer", [&] { MemoryHolder::Make(queue(), image->get_memory()); },
         "Device memory is not a memory object"},
    };
    for (const Case& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            // Here the whole message is compared, including the requested size, not just its
            // beginning.
            EXPECT_EQ(error.what(), c.message) << c.name;
        }
    }
}

TEST(MemoryHolder, NewAndWrappedBuffersReadBack) {
    const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
    const auto owned = MemoryHolder::Make(queue(), data.data(), data.size());
    EXPECT_EQ(owned->get_length(), data.size());
    // get_memory gives the handle itself and get_pointer the address where that handle is stored,
    // the form in which OpenCL takes a memory object as a kernel argument.
    EXPECT_EQ(*static_cast<const cl_mem*>(owned->get_pointer()), owned->get_memory());

    std::vector<std::uint8_t> short_buffer(data.size() - 1, 0);
    const morvanta::Error short_read =
        owned->get_contents(short_buffer.data(), short_buffer.size());
    EXPECT_EQ(short_read.code.value(), 603);
    EXPECT_EQ(short_read.message(), "Buffer length not enough to copy memory object");

    {
        // No length is passed when wrapping, so the wrapper has to take the 8 bytes from the
        // memory object. It goes out of scope before the buffer is read once more through its
        // owner.
        const auto wrapped = MemoryHolder::Make(queue(), owned->get_memory());
        EXPECT_EQ(wrapped->get_length(), data.size());
        std::vector<std::uint8_t> back;
        EXPECT_EQ(wrapped->get_contents(back).code.value(), 0);
        EXPECT_EQ(back, data);
    }
    // The wrapper released nothing.
    std::vector<std::uint8_t> back;
    EXPECT_EQ(owned->get_contents(back).code.value(), 0);
    EXPECT_EQ(back, data);

    // The same make call wraps or allocates. Given a handle it reports that buffer's 8 bytes
    // although the descriptor starts with 0; given null it creates a new buffer of 16 bytes.
    const morvanta::MemoryDesc wrap{0, 1, 1};
    EXPECT_EQ(wrap.make(queue(), owned->get_memory())->get_length(), data.size());
    const morvanta::MemoryDesc fresh{16, 0, 8};
    EXPECT_EQ(fresh.make(queue(), nullptr)->get_length(), 16u);
}

} // namespace

TEST(MemoryHolder, WritesIntoTheExistingBufferAndRefusesMoreThanItHolds) {
    const auto buffer = MemoryHolder::Make(queue(), std::size_t{16});
    const void* handle = buffer->get_memory();
    const std::vector<std::uint8_t> first = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(buffer->set_contents(first.data(), first.size()).code.value(), 0);
    // Unlike a texture, a buffer accepts a write shorter than itself: these four bytes replace the
    // front, and 5 to 16 stay as the first write left them.
    const std::vector<std::uint8_t> front = {42, 43, 44, 45};
    ASSERT_EQ(buffer->set_contents(front.data(), front.size()).code.value(), 0);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(buffer->get_contents(back).code.value(), 0);
    std::vector<std::uint8_t> expected = first;
    std::copy(front.begin(), front.end(), expected.begin());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(buffer->get_memory(), handle);

    // One byte more than the buffer's 16 is refused, as is a null source, and the last read-back
    // shows that neither call wrote a part of its data.
    const std::vector<std::uint8_t> longer(17, 0);
    EXPECT_NE(buffer->set_contents(longer.data(), longer.size()).code.value(), 0);
    EXPECT_NE(buffer->set_contents(nullptr, 4).code.value(), 0);
    ASSERT_EQ(buffer->get_contents(back).code.value(), 0);
    EXPECT_EQ(back, expected);
}
