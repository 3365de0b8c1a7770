// Patch bundles over small banks of made-up files (a valid chunk structure is all a bundle reads)
// and over the built-in banks: classes, the cap, topping up, shuffling and the image handles.
#include "core/states/hash.h"
#include "film/resources/patch_bundle.h"
#include "film/resources/patch_repo.h"
#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using morvanta::ImageBank;
using morvanta::PatchBundle;
using morvanta::states::PatchState;
using File = std::vector<std::uint8_t>;

void put_u32(File& out, std::uint32_t v) {
    // Highest byte first, as PNG wants it: 256 becomes 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The length counts the data alone, while the checksum covers the type and the data, so those two
// are put together in body first.
void put_chunk(File& out, const char* type, const File& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    File body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_u32(out, static_cast<std::uint32_t>(crc32(0, body.data(), body.size())));
}

// A PNG file of the given size whose image data is `tag` (the bundle never inflates it).
File png(std::uint32_t width, std::uint32_t height, std::uint32_t tag) {
    File out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    File header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(out, "IHDR", header);
    // The tag makes each file's bytes different, which lets the tests tell pictures of equal size
    // apart by comparing whole files.
    File data;
    put_u32(data, tag);
    put_chunk(out, "IDAT", data);
    put_chunk(out, "IEND", {});
    return out;
}

PatchState kind(const char* id) {
    PatchState state;
    state.id = id;
    return state;
}

// The set folds repeated pictures into one, so its size can be smaller than image_count when a
// class has been topped up. The order is lost too, which makes the result independent of
// shuffling.
std::set<File> files_of(const PatchBundle& bundle, std::uint64_t size) {
    std::set<File> files;
    for (std::uint64_t i = 0; i < bundle.image_count(size); ++i) {
        files.insert(bundle.get_image(size, i)->data);
    }
    return files;
}

TEST(PatchBundle, TheBuiltInKindsHaveTheirClassesAndCounts) {
    const struct {
        const char* id;
        // A class is named by its area in pixels, so 256 stands for pictures such as 16 x 16.
        std::vector<std::uint64_t> sizes;
        std::uint64_t per_class;
    } cases[] = {
        {"dust", {256, 1024, 4096, 16384}, 200},
        {"hairs", {4096, 16384, 65536}, 200},
        {"scratches", {8192, 32768, 65536, 262144}, 50},
    };
    const auto& repo = *morvanta::patch_repo();
    for (const auto& c : cases) {
        const auto& bundle = morvanta::get_bundle(repo, morvanta::fnv1a_64(c.id));
        ASSERT_TRUE(bundle) << c.id;
        EXPECT_EQ(bundle->sizes(), c.sizes) << c.id;
        for (const std::uint64_t size : c.sizes) {
            EXPECT_EQ(bundle->image_count(size), c.per_class) << c.id << " " << size;
        }
        // An area that has no class counts zero pictures; it is not an error.
        EXPECT_EQ(bundle->image_count(100), 0u) << c.id;
    }
}

TEST(PatchBundle, ImagesWrapAroundTheirClassAndKeepTheBankBytes) {
    const auto& dust = morvanta::get_bundle(*morvanta::patch_repo(), morvanta::fnv1a_64("dust"));
    ASSERT_TRUE(dust);
    const auto& first = dust->get_image(256, 0);
    ASSERT_TRUE(first);
    // The class has 200 pictures, so index 200 wraps to 200 % 200 = 0 and gives the same handle as
    // index 0.
    EXPECT_EQ(dust->get_image(256, 200), first);
    EXPECT_EQ(first->width, 16u);
    EXPECT_EQ(first->height, 16u);
    // The index wraps but the size does not: 257 is not moved to the nearest class and gives an
    // empty handle.
    EXPECT_FALSE(dust->get_image(257, 0));

    const std::set<File> bank(morvanta::dust_image_bank().begin(),
                              morvanta::dust_image_bank().end());
    for (const std::uint64_t size : dust->sizes()) {
        for (std::uint64_t i = 0; i < dust->image_count(size); ++i) {
            const auto& image = dust->get_image(size, i);
            EXPECT_EQ(image->bundle_key, morvanta::fnv1a_64("dust"));
            EXPECT_EQ(image->width * image->height, size);
            EXPECT_EQ(image->channels, 4u);
            // The handle's data is the encoded file as it stands in the bank, not decoded pixels.
            EXPECT_TRUE(bank.count(image->data)) << size << " " << i;
        }
    }
}

TEST(PatchBundle, ABrokenFileIsSkippedWithATraceAndItsClassToppedUp) {
    // A copy, so that the damage below does not reach the built-in bank used by other tests.
    ImageBank bank = morvanta::dust_image_bank();
    // The first 16 x 16 picture: one byte of its image data changed.
    File& broken = bank[200];
    // The last 12 bytes are the IEND chunk and the 4 before them the checksum of IDAT, so 20 from
    // the end is still image data. XOR with a value other than zero is certain to change the byte.
    broken[broken.size() - 20] ^= 0x5a;
    // Has to exist before the bundle is built, because the trace is written during construction.
    morvanta::testing::LogLines log;
    const PatchBundle bundle(kind("dust"), bank, 0, {0, 1});

    EXPECT_EQ(
        log.trace_lines(),
        (std::vector<std::string>{"PatchControllerImpl error: PNG chunk IDAT fails its checksum"}));
    for (const std::uint64_t size : {256u, 1024u, 4096u, 16384u}) {
        EXPECT_EQ(bundle.image_count(size), 200u) << size;
    }
    // 199 different pictures fill the 200 places: one of them twice, never the broken one.
    const std::set<File> small = files_of(bundle, 256);
    EXPECT_EQ(small.size(), 199u);
    EXPECT_FALSE(small.count(broken));
}

TEST(PatchBundle, AClassKeepsAtMostTheCapInBankOrder) {
    ImageBank bank;
    for (std::uint32_t i = 0; i < 600; ++i) {
        bank.push_back(png(8, 8, i));
    }
    const PatchBundle bundle(kind("many"), bank, 0, {});
    ASSERT_EQ(bundle.image_count(64), 512u);
    // The class is shuffled, so sets are compared: the 512 kept must be the first 512 of the bank,
    // and the last 88 are left out.
    EXPECT_EQ(files_of(bundle, 64), std::set<File>(bank.begin(), bank.begin() + 512));
}

TEST(PatchBundle, EqualAreasShareAClassAndShortClassesRepeatTheirOwnPictures) {
    // 128 x 512 and 256 x 256 are one class; the 4 x 4 class is short and is topped up.
    const ImageBank bank = {png(128, 512, 1), png(256, 256, 2), png(128, 512, 3), png(4, 4, 4),
                            png(512, 128, 5)};
    // 128 x 512, 256 x 256 and 512 x 128 all cover 65536 pixels, which puts four files in one
    // class. The 4 x 4 file is alone in class 16 and is repeated until that class has four places
    // as well.
    const PatchBundle bundle(kind("mixed"), bank, 0, {});
    EXPECT_EQ(bundle.sizes(), (std::vector<std::uint64_t>{16, 65536}));
    EXPECT_EQ(bundle.image_count(65536), 4u);
    EXPECT_EQ(bundle.image_count(16), 4u);
    // All four places hold the same file, so nothing was borrowed from the larger class.
    EXPECT_EQ(files_of(bundle, 16), std::set<File>{bank[3]});
}

TEST(PatchBundle, ABankWithNothingReadableHasNoClasses) {
    const ImageBank bank = {File{1, 2, 3}, File{}};
    // Construction must succeed even when no file can be read, including one of zero bytes, and
    // leave a bundle that answers every query with nothing.
    const PatchBundle bundle(kind("none"), bank, 0, {});
    EXPECT_TRUE(bundle.sizes().empty());
    EXPECT_EQ(bundle.image_count(16), 0u);
    EXPECT_FALSE(bundle.get_image(16, 0));
}

TEST(PatchBundle, EveryBundleShufflesItsClassesAnew) {
    ImageBank bank;
    for (std::uint32_t i = 0; i < 200; ++i) {
        bank.push_back(png(16, 16, i));
    }
    // Both bundles get the same arguments, so the difference in order cannot come from what they
    // are given. With 200 pictures the chance of two equal shuffles is negligible.
    const PatchBundle a(kind("a"), bank, 0, {}), b(kind("a"), bank, 0, {});
    std::vector<File> order_a, order_b;
    for (std::uint64_t i = 0; i < 200; ++i) {
        order_a.push_back(a.get_image(256, i)->data);
        order_b.push_back(b.get_image(256, i)->data);
    }
    EXPECT_NE(order_a, order_b);
    EXPECT_NE(order_a, bank);
    // Shuffling may only move pictures: none is lost or replaced.
    EXPECT_EQ(std::set<File>(order_a.begin(), order_a.end()),
              std::set<File>(bank.begin(), bank.end()));
}

} // namespace
