// The camera and film profile caches on the real device: what a lookup is keyed by, what it
// builds from a package's payloads, and which failures give no profile and are tried again. The
// packages are real ones, read by the product's own package readers.
#include "core/states/color_space.h"
#include "gpu/framework/shader_types.h"
#include "gpu/kernels/camera_profile.h"
#include "gpu/kernels/film_profile.h"
#include "gpu/kernels/profile_lut_cache.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/kernels/profile_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using morvanta::CameraProfile;
using morvanta::CameraProfileCache;
using morvanta::CLut;
using morvanta::FilmProfile;
using morvanta::FilmProfileCache;
using morvanta::states::ColorSpace;
using morvanta::test::PackageFolder;
using morvanta::test::queue;
using Payload = std::vector<std::uint8_t>;

const std::vector<std::uint8_t> kKey(32, 7);

const Payload& small_lut() {
    static const Payload payload = morvanta::test::make_identity_square_lut(4).payload;
    return payload;
}

class ProfileCache : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<Payload>& payloads) {
        return folder.write(name, payloads, kKey);
    }
    std::shared_ptr<FilmProfile> film(const std::string& path, const ColorSpace& space = {},
                                      std::int32_t direction = MVNT_None,
                                      const void* command_queue = queue()) {
        return FilmProfile::from_cache(films, command_queue, path, folder.folder(), kKey, space,
                                       direction);
    }
    std::shared_ptr<CameraProfile> camera(const std::string& path) {
        return CameraProfile::from_cache(cameras, queue(), path, folder.folder(), kKey, {},
                                         MVNT_None);
    }

    PackageFolder folder;
    FilmProfileCache films;
    CameraProfileCache cameras;
};

TEST_F(ProfileCache, OneTupleGivesOneProfileAndEveryOtherMemberANewOne) {
    const std::string path = write("film.mlut", {small_lut(), small_lut(), small_lut()});
    const std::shared_ptr<FilmProfile> first = film(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(film(path), first);

    ColorSpace other_id;
    other_id.id = "rec_2020_g22";
    ColorSpace other_type;
    other_type.type = MVNT_Camera;
    const std::vector<std::shared_ptr<FilmProfile>> others{
        film(path, other_id), film(path, other_type), film(path, {}, MVNT_Forward)};
    for (const auto& other : others) {
        ASSERT_TRUE(other);
        EXPECT_NE(other, first);
    }
    EXPECT_EQ(films.size(), 4u);

    // Another queue of the same context reads the LUTs already on the device.
    const void* other_queue = morvanta::gpu_device_cache::instance().get_default_command_queue();
    ASSERT_NE(other_queue, queue());
    EXPECT_EQ(film(path, {}, MVNT_None, other_queue), first);
    EXPECT_EQ(films.size(), 4u);
    morvanta::gpu_device_cache::instance().return_command_queue(other_queue);
}

TEST_F(ProfileCache, KeysThatASumOfHashesWouldConfuseStayApart) {
    // type 30 and direction 0 would add up to the same number as type 0 and direction 3000000.
    const std::string path = write("film.mlut", {small_lut()});
    ColorSpace camera_space;
    camera_space.type = MVNT_Camera;
    const std::shared_ptr<FilmProfile> a = film(path, camera_space, 0);
    const std::shared_ptr<FilmProfile> b = film(path, ColorSpace{}, 3000000);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
}

TEST_F(ProfileCache, AFilmPackageFillsItsPositionsInOrder) {
    const Payload identity = small_lut();
    struct Row {
        const char* name;
        std::size_t payloads;
        std::size_t filled;
    };
    // A package holds three payloads at most: the reader drops the rest.
    const Row rows[] = {{"three", 3, 3}, {"one", 1, 1}, {"five", 5, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path =
            write(std::string(row.name) + ".mlut", std::vector<Payload>(row.payloads, identity));
        const std::shared_ptr<FilmProfile> profile = film(path);
        ASSERT_TRUE(profile);
        for (int position = 0; position < 4; ++position) {
            const std::shared_ptr<CLut>& lut = profile->get_clut(position);
            EXPECT_EQ(lut != nullptr, static_cast<std::size_t>(position) < row.filled) << position;
            if (lut) {
                EXPECT_EQ(lut->get_lut_type(), CLut::lut_3D);
                EXPECT_EQ(lut->get_lut_size(), 4u);
                EXPECT_EQ(lut->get_texture()->get_depth(), 4u);
            }
        }
        EXPECT_EQ(profile->get_clut(4), nullptr);
        EXPECT_EQ(profile->get_clut(-1), nullptr);
    }
}

TEST_F(ProfileCache, FailuresGiveNoProfileAndAreTriedAgain) {
    const std::string missing = folder.path_of("later.mlut");
    EXPECT_EQ(film(""), nullptr);
    EXPECT_EQ(film(missing), nullptr);
    write("later.mlut", {small_lut()});
    EXPECT_TRUE(film(missing));

    // A file that is no package, then the package written over it.
    const std::string failing = folder.create("failing.mlut");
    EXPECT_EQ(film(failing), nullptr);
    EXPECT_EQ(film(failing), nullptr);
    write("failing.mlut", {small_lut()});
    EXPECT_TRUE(film(failing));

    // The second payload is no image: the whole profile is dropped.
    const std::string garbage = write("garbage.mlut", {small_lut(), Payload{1, 2, 3, 4}});
    EXPECT_EQ(film(garbage), nullptr);
    EXPECT_EQ(film(garbage), nullptr);

    const std::string bad_camera = write("bad.clut", {Payload(64, 0xff)});
    EXPECT_EQ(camera(bad_camera), nullptr);
    EXPECT_EQ(camera(bad_camera), nullptr);
    // A package under another key does not decipher.
    const std::string foreign_key = folder.write("other-key.clut", {small_lut()}, Payload(32, 9));
    EXPECT_EQ(camera(foreign_key), nullptr);
    EXPECT_EQ(films.size(), 2u);
    EXPECT_EQ(cameras.size(), 0u);
}

TEST_F(ProfileCache, PayloadsOfAForeignFormatOrAHugeSizeGiveNoProfile) {
    Payload dicom(128, 0);
    dicom.insert(dicom.end(), {'D', 'I', 'C', 'M'});
    // The small LUT with a header that claims 16384 x 16384.
    Payload huge = small_lut();
    for (int i = 0; i < 4; ++i) {
        huge[16 + i] = huge[20 + i] = static_cast<std::uint8_t>(16384 >> (24 - 8 * i));
    }
    const std::string foreign = write("foreign.clut", {dicom});
    EXPECT_EQ(camera(foreign), nullptr);
    const std::string claims = write("claims.mlut", {huge});
    EXPECT_EQ(film(claims), nullptr);
    EXPECT_EQ(cameras.size() + films.size(), 0u);
}

TEST_F(ProfileCache, ACameraPackageGivesItsLut) {
    const std::shared_ptr<CameraProfile> profile = camera(write("camera.clut", {small_lut()}));
    ASSERT_TRUE(profile);
    ASSERT_TRUE(profile->get_clut());
    EXPECT_EQ(profile->get_clut()->get_lut_type(), CLut::lut_3D);
    EXPECT_EQ(profile->get_clut()->get_lut_size(), 4u);
}

} // namespace

namespace {

morvanta::ProfileCacheKey host_key(const std::string& path, std::int64_t modified = 1) {
    return {path, {10, modified}, "", 0, 0, 0};
}

// Plain values stand in for GPU profiles: what is checked is who builds when.
TEST(ProfileCacheLocking, AKeyIsBuiltOnceWhileOtherKeysGoOn) {
    morvanta::ProfileLutCache<int> cache;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic<int> slow_builds = 0;

    std::thread slow([&] {
        cache.find_or_build(host_key("slow.mlut"), [&] {
            ++slow_builds;
            started.set_value();
            released.wait();
            return std::make_shared<int>(1);
        });
    });
    started.get_future().wait();
    // The slow key's build holds no lock another key needs.
    EXPECT_EQ(*cache.find_or_build(host_key("quick.mlut"), [] { return std::make_shared<int>(2); }),
              2);
    // A second caller of the slow key waits for the one build and takes its result.
    std::shared_ptr<int> second;
    std::thread waiter([&] {
        second = cache.find_or_build(host_key("slow.mlut"), [&] {
            ++slow_builds;
            return std::make_shared<int>(3);
        });
    });
    release.set_value();
    slow.join();
    waiter.join();
    EXPECT_EQ(slow_builds, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 1);
}

TEST(ProfileCacheLocking, AReplacedPackageDropsTheEarlierVersion) {
    morvanta::ProfileLutCache<int> cache;
    cache.find_or_build(host_key("film.mlut", 1), [] { return std::make_shared<int>(1); });
    cache.find_or_build(host_key("other.mlut", 1), [] { return std::make_shared<int>(2); });
    EXPECT_EQ(
        *cache.find_or_build(host_key("film.mlut", 2), [] { return std::make_shared<int>(3); }), 3);
    EXPECT_EQ(cache.size(), 2u);
    // A failed build stores nothing and keeps what is there.
    EXPECT_FALSE(cache.find_or_build(host_key("film.mlut", 3), [] { return nullptr; }));
    EXPECT_EQ(cache.size(), 2u);
}

} // namespace
