// TexturePool on the real device: a texture let go is handed out again for the same descriptor
// and queue only, idle bytes stay within the limit, and textures outliving the pool are released.
#include "gpu/framework/rgba_from_texture.h"
#include "gpu/framework/texture_pool.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using morvanta::TextureDesc;
using morvanta::TexturePool;
using morvanta::test::queue;

// Fields not set here keep their defaults, so two calls with the same arguments describe
// interchangeable textures.
TextureDesc desc_of(std::size_t width, std::size_t height,
                    TextureDesc::PixelFormat format = TextureDesc::PixelFormat::rgba32float) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.pixel_format = format;
    return desc;
}

// Every texel as float RGBA, whatever the texture's format.
std::vector<float> read_back(const std::shared_ptr<morvanta::TextureHolder>& texture) {
    // Filled with -7, a value the upload test below never uses, so texels the read leaves
    // unwritten cannot pass for correct ones.
    std::vector<float> values(texture->get_width() * texture->get_height() * 4, -7.0f);
    morvanta::RgbaFromTexture(queue(), values.data(), values.size() * sizeof(float), texture, false,
                              false, "kernel_texture_to_buffer", true, "");
    return values;
}

TEST(TexturePool, ReusesALetGoTextureOnlyForItsOwnDescriptor) {
    TexturePool pool;
    // Kept only to compare addresses. That is meaningful because the pool still holds the memory
    // while it is idle, so no new texture can get the same address.
    const void* first = nullptr;
    {
        // The inner scope lets go of the texture at its closing brace, and that is what hands it
        // back to the pool. While it is in use it does not count as idle.
        const auto texture = pool.acquire(queue(), desc_of(8, 4));
        first = texture->get_memory();
        EXPECT_EQ(pool.idle_count(), 0u);
    }
    EXPECT_EQ(pool.idle_count(), 1u);
    EXPECT_EQ(pool.idle_bytes(), desc_of(8, 4).length());

    struct Case {
        const char* name;
        TextureDesc desc;
    };
    // Differs from the first descriptor in its memory flags alone, so the flags have to be part of
    // the match.
    TextureDesc read_only = desc_of(8, 4);
    read_only.mem_flags = 4;
    const Case others[] = {{"wider", desc_of(9, 4)},
                           {"taller", desc_of(8, 5)},
                           {"half floats", desc_of(8, 4, TextureDesc::PixelFormat::rgba16float)},
                           {"read-only", read_only}};
    for (const Case& other : others) {
        const auto texture = pool.acquire(queue(), other.desc);
        EXPECT_NE(texture->get_memory(), first) << other.name;
        EXPECT_EQ(texture->get_width(), other.desc.width) << other.name;
    }

    // The label is the one field that differs, and the idle texture is still handed out: labels
    // take no part in the match.
    TextureDesc labelled = desc_of(8, 4);
    labelled.label = "another use";
    const auto again = pool.acquire(queue(), labelled);
    EXPECT_EQ(again->get_memory(), first);
    // Two users at once never share one texture.
    const auto second = pool.acquire(queue(), desc_of(8, 4));
    EXPECT_NE(second->get_memory(), first);
}

TEST(TexturePool, KeepsIdleBytesWithinTheLimitDroppingTheLongestIdle) {
    const std::size_t one = desc_of(16, 16).length();
    // Room for exactly two idle textures of this size.
    TexturePool pool(2 * one);
    // All three are held at once, so the pool has to make three separate textures.
    auto a = pool.acquire(queue(), desc_of(16, 16));
    auto b = pool.acquire(queue(), desc_of(16, 16));
    auto c = pool.acquire(queue(), desc_of(16, 16));
    const void* newest = c->get_memory();
    // The order matters: a becomes idle first. When c comes back, three textures would exceed the
    // limit of two, so the longest idle one, a, is dropped.
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(pool.idle_count(), 2u);
    EXPECT_LE(pool.idle_bytes(), 2 * one);

    // A lower limit takes effect at once, not at the next return; this drops b.
    pool.set_limit(one);
    EXPECT_EQ(pool.idle_count(), 1u);
    // a went back first and c last: the one kept is c.
    EXPECT_EQ(pool.acquire(queue(), desc_of(16, 16))->get_memory(), newest);

    // The texture acquired in the check above was a temporary and is idle again by now, so there
    // is something to clear.
    pool.clear();
    EXPECT_EQ(pool.idle_count(), 0u);
    EXPECT_EQ(pool.idle_bytes(), 0u);
}

TEST(TexturePool, ATextureOutlivingItsPoolIsReleasedWhenLetGo) {
    std::shared_ptr<morvanta::TextureHolder> kept;
    {
        TexturePool pool;
        kept = pool.acquire(queue(), desc_of(4, 4));
    }
    EXPECT_EQ(kept->get_width(), 4u);
    // Letting go now runs the release without a pool to return to. The test passes if this
    // completes without a crash.
    kept.reset();
}

TEST(TexturePool, ServesThreadsAtOnceWithoutHandingOneTextureTwice) {
    TexturePool pool;
    std::vector<std::thread> threads;
    // One list per thread, so the threads write without a lock; the lists are read only after the
    // joins.
    std::vector<std::vector<const void*>> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const auto a = pool.acquire(queue(), desc_of(4, 4));
                // Both textures are held together, so equal memory would mean that one was handed
                // out twice.
                const auto b = pool.acquire(queue(), desc_of(4, 4));
                if (a->get_memory() == b->get_memory()) {
                    seen[t].push_back(a->get_memory());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& shared : seen) {
        EXPECT_TRUE(shared.empty());
    }
    // Four threads hold at most two textures each, so reuse should keep the total at 8 over 200
    // rounds.
    EXPECT_LE(pool.idle_count(), 8u);
}

TEST(TexturePool, UploadsFloatTexelsIntoAKeptTextureOfEitherFloatFormat) {
    TexturePool pool;
    for (const auto format :
         {TextureDesc::PixelFormat::rgba32float, TextureDesc::PixelFormat::rgba16float}) {
        const TextureDesc desc = desc_of(5, 3, format);
        // Exactly representable as half floats, distinct per channel.
        std::vector<float> pixels(5 * 3 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Gives -5.0 to 9.75 in steps of 0.25 for the 60 elements.
            pixels[i] = static_cast<float>(static_cast<int>(i) - 20) * 0.25f;
        }
        const void* first = nullptr;
        {
            const auto texture = pool.upload(queue(), desc, pixels.data());
            first = texture->get_memory();
            EXPECT_EQ(texture->get_pixel_format(), format);
            EXPECT_EQ(read_back(texture), pixels);
        }
        // All 60 values differ, so reversing them changes the image, and old texels left in the
        // reused texture would show in the second read.
        std::reverse(pixels.begin(), pixels.end());
        const auto again = pool.upload(queue(), desc, pixels.data());
        EXPECT_EQ(again->get_memory(), first);
        EXPECT_EQ(read_back(again), pixels);
    }
}

} // namespace
