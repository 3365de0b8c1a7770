// The patch texture cache on the real device: one decode per picture and queue, failures not
// stored, and the byte bound dropping the least recently used texture.
#include "film/resources/damage_image_banks.h"
#include "gpu/kernels/patch_cache.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/core/states/log_lines.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using impl::patch_cache;
using Image = std::shared_ptr<const states::PatchImage>;

// Picture `i` of the dust bank as a bundle would hold it.
Image dust_picture(std::size_t i) {
    auto image = std::make_shared<states::PatchImage>();
    image->bundle_key = 11;
    image->data = dust_image_bank()[i];
    image->width = image->height = 128; // the bank's first class
    return image;
}

TEST(PatchCache, DecodesOncePerPictureAndQueue) {
    const auto cache = std::make_shared<patch_cache>();
    const Image picture = dust_picture(0);
    const auto first = patch_cache::get_texture(cache, queue(), picture, 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), 128u);
    EXPECT_EQ(first->get_pixel_format(), TextureDesc::PixelFormat::rgba32float);
    EXPECT_EQ(patch_cache::get_texture(cache, queue(), picture, 3), first);

    gpu_device_cache& devices = gpu_device_cache::instance();
    const void* other = devices.get_default_command_queue();
    ASSERT_NE(other, queue());
    const auto elsewhere = patch_cache::get_texture(cache, other, picture, 3);
    devices.return_command_queue(other);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(cache->size(), 2u);
}

TEST(PatchCache, APictureThatDoesNotDecodeGivesNothingAndIsTriedAgain) {
    const auto cache = std::make_shared<patch_cache>();
    auto broken = std::make_shared<states::PatchImage>(*dust_picture(0));
    broken->data.resize(broken->data.size() / 2);
    morvanta::testing::LogLines log;
    EXPECT_FALSE(patch_cache::get_texture(cache, queue(), broken, 0));
    EXPECT_FALSE(patch_cache::get_texture(cache, queue(), broken, 0));
    EXPECT_FALSE(patch_cache::get_texture(cache, queue(), nullptr, 0));
    EXPECT_FALSE(
        patch_cache::get_texture(cache, queue(), std::make_shared<states::PatchImage>(), 0));
    const std::vector<std::string> lines = log.trace_lines();
    ASSERT_EQ(lines.size(), 2u); // one per decode; the empty pictures are not traced
    EXPECT_EQ(lines[0].rfind(" **** patch_cache PATCH cache error: image buffer is not VALID.", 0),
              0u)
        << lines[0];
    EXPECT_EQ(cache->size(), 0u);
}

TEST(PatchCache, KeepsItsBytesBoundedDroppingTheLeastRecentlyUsed) {
    const auto cache = std::make_shared<patch_cache>();
    const std::size_t one = 128 * 128 * 4 * sizeof(float);
    cache->set_max_bytes(2 * one);
    const Image a = dust_picture(0), b = dust_picture(1), c = dust_picture(2);
    const auto texture_a = patch_cache::get_texture(cache, queue(), a, 0);
    const auto texture_b = patch_cache::get_texture(cache, queue(), b, 1);
    // a was used last, so b goes when c arrives.
    EXPECT_EQ(patch_cache::get_texture(cache, queue(), a, 0), texture_a);
    ASSERT_TRUE(patch_cache::get_texture(cache, queue(), c, 2));
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(cache->stored_bytes(), 2 * one);
    EXPECT_EQ(patch_cache::get_texture(cache, queue(), a, 0), texture_a);
    EXPECT_NE(patch_cache::get_texture(cache, queue(), b, 1), texture_b);

    // A texture larger than the bound is still handed out, and nothing is kept.
    cache->set_max_bytes(one / 2);
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_TRUE(patch_cache::get_texture(cache, queue(), a, 0));
    EXPECT_EQ(cache->stored_bytes(), 0u);
}

} // namespace
} // namespace morvanta::test
