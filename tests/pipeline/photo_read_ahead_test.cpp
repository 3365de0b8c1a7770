// The photo read while the program starts: what the loader of the same file takes, and when it
// reads the file itself.
#include "pipeline/image_loader.h"
#include "pipeline/photo_read_ahead.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/image_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using morvanta::test::bgrRamp;

class ReadAhead : public morvanta::test::ImageFolder {
protected:
    std::shared_ptr<UniLoader> load(const std::string& path, bool sixteen) {
        auto loader = makeLoader(path, &m_settings, sixteen, morvanta::test::testIccProfiles());
        EXPECT_NE(loader, nullptr);
        loader->load();
        return loader;
    }
    EditSettings m_settings;
};

TEST_F(ReadAhead, OnlyTheOpenOfTheSameFileInTheSameDepthTakesIt) {
    const cv::Mat first = bgrRamp(CV_16UC3, 40, 24);
    const cv::Mat second = bgrRamp(CV_16UC3, 56, 30);
    enum class Change { none, depth, path, rewritten, broken };
    const struct {
        const char* name;
        Change change;
        bool taken;
    } rows[] = {
        {"the same", Change::none, true},
        {"in 8 bits", Change::depth, false},
        {"another file", Change::path, false},
        // Written after the read began: the open shows what the file holds now.
        {"rewritten", Change::rewritten, false},
        // A failed read is reported by the loader's own.
        {"broken", Change::broken, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.change == Change::broken
                                     ? writeBytes("photo.tif", "not an image")
                                     : write("photo.tif", first);
        const std::string other = write("other.tif", second);
        const std::uint64_t before = photoReadAheadsTaken();
        PhotoReadAhead ahead(path, true);
        if (row.change == Change::rewritten) {
            write("photo.tif", second);
        }
        const bool sixteen = row.change != Change::depth;
        const auto loader = load(row.change == Change::path ? other : path, sixteen);
        EXPECT_EQ(photoReadAheadsTaken() - before, row.taken ? 1u : 0u);
        if (row.change == Change::broken) {
            EXPECT_TRUE(loader->failed());
            EXPECT_FALSE(loader->error().empty());
            continue;
        }
        ASSERT_FALSE(loader->failed());
        const cv::Mat shown =
            row.change == Change::path || row.change == Change::rewritten ? second : first;
        ASSERT_EQ(loader->image().size(), shown.size());
        ASSERT_EQ(loader->image().type(), sixteen ? CV_16UC3 : CV_8UC3);
        if (sixteen) {
            EXPECT_EQ(cv::norm(loader->image(), shown, cv::NORM_INF), 0);
        }
        // Taken once: a reload reads the file again.
        write("photo.tif", second);
        loader->load();
        EXPECT_EQ(loader->image().size(), second.size());
        EXPECT_EQ(photoReadAheadsTaken() - before, row.taken ? 1u : 0u);
    }
}

TEST_F(ReadAhead, ARawFileOrNoPathStartsNothing) {
    for (const std::string& path : {at("photo.nef"), std::string()}) {
        SCOPED_TRACE(path);
        const PhotoReadAhead ahead(path, true);
        EXPECT_FALSE(takePhotoReadAhead(path, true));
    }
}

// The read still under way when its owner goes is waited for and let go.
TEST_F(ReadAhead, OneNeverTakenGoesWithItsOwner) {
    const std::string path = write("photo.png", bgrRamp(CV_8UC3, 800, 600));
    { const PhotoReadAhead ahead(path, false); }
    EXPECT_FALSE(takePhotoReadAhead(path, false));

    // A later one replaces an earlier one; the earlier one's owner leaves it be.
    auto earlier = std::make_unique<PhotoReadAhead>(at("gone.png"), false);
    const PhotoReadAhead later(path, false);
    earlier.reset();
    const std::optional<PhotoRead> read = takePhotoReadAhead(path, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image.size(), cv::Size(800, 600));
    EXPECT_FALSE(takePhotoReadAhead(path, false));
}

} // namespace
