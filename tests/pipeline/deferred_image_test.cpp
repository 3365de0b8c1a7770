// The thumbnail widget: status texts while empty, a converted picture in its own buffer, its
// size from the picture and the device pixel ratio, and destruction during a conversion.
#include "app/ui_state_manager.h"
#include "pipeline/deferred_image.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// No main window: the pixel ratio of a fresh UI state store.
UIStateManager& windowlessUi() {
    static SettingsStore store;
    static UIStateManager ui(store);
    return ui;
}

// The widget's feeding side, as the preset thumbnails use it.
class Thumbnail : public DeferredImage {
public:
    explicit Thumbnail(const DeferredImage::Config& config)
        : DeferredImage(config, morvanta::test::testIccProfiles(), windowlessUi()) {}
    using DeferredImage::setImage;
};

DeferredImage::Config config(bool keepSize) {
    DeferredImage::Config c;
    c.width = 96;
    c.height = 64;
    c.cornerRadius = 7;
    c.keepSize = keepSize;
    return c;
}

TEST(DeferredImage, EmptyImagesShowTheirStatus) {
    Thumbnail thumbnail(config(true));
    thumbnail.show();
    EXPECT_EQ(thumbnail.statusText(), "Loading");
    const struct {
        DeferredImage::ErrorStatus status;
        const char* text;
    } rows[] = {{DeferredImage::NotFound, "Image not found"},
                {DeferredImage::LoadError, "Error loading"},
                {DeferredImage::NoError, "Loading"}};
    for (const auto& row : rows) {
        QSignalSpy ready(&thumbnail, &DeferredImage::ready);
        thumbnail.setImage(cv::Mat(), row.status);
        EXPECT_EQ(ready.count(), 1);
        EXPECT_EQ(thumbnail.statusText(), row.text);
        EXPECT_FALSE(thumbnail.hasImage());
    }
}

TEST(DeferredImage, APictureIsConvertedAndSizesTheWidget) {
    Thumbnail thumbnail(config(false));
    QSignalSpy ready(&thumbnail, &DeferredImage::ready);
    cv::Mat picture(128, 192, CV_8UC3, cv::Scalar(10, 120, 240));
    thumbnail.setImage(picture, DeferredImage::NoError);
    // The widget keeps its own copy: a change of the caller's matrix shows nowhere.
    picture.setTo(cv::Scalar(0, 0, 0));
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_TRUE(thumbnail.hasImage());
    EXPECT_EQ(thumbnail.statusText(), "");
    const double ratio = thumbnail.devicePixelRatioF();
    EXPECT_EQ(thumbnail.size(),
              QSize(static_cast<int>(192 / ratio), static_cast<int>(128 / ratio)));

    // An image given while a conversion runs waits its turn and is applied after it.
    QSignalSpy more(&thumbnail, &DeferredImage::ready);
    thumbnail.setImage(cv::Mat(64, 96, CV_8UC3, cv::Scalar(1, 2, 3)), DeferredImage::NoError);
    thumbnail.setImage(cv::Mat(32, 48, CV_8UC3, cv::Scalar(1, 2, 3)), DeferredImage::NoError);
    while (more.count() < 2 && more.wait(5000)) {
    }
    EXPECT_EQ(more.count(), 2);
    EXPECT_EQ(thumbnail.size(), QSize(static_cast<int>(48 / ratio), static_cast<int>(32 / ratio)));
}

TEST(DeferredImage, DestroyedDuringAConversion) {
    for (int i = 0; i < 20; ++i) {
        auto* thumbnail = new Thumbnail(config(true));
        thumbnail->setImage(cv::Mat(512, 512, CV_8UC3, cv::Scalar(i, 2, 3)),
                            DeferredImage::NoError);
        delete thumbnail;
    }
    // Whatever the tasks posted finds no widget.
    QCoreApplication::processEvents();
    SUCCEED();
}

} // namespace
