// Pixel-form conversions and the thumbnail cover-crop, against the values they must give.
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "tests/pipeline/image_fixtures.h"
#include "tests/pipeline/log_capture.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace {

// Pins the pixel conversions and the cover crop to values worked out by hand or by plain OpenCV
// calls on the whole frame. Frames go from BGR bytes or 16-bit words to float RGBA and back, or
// into a QImage for display, and the checks look at channel order, scale, rounding and ownership
// of the pixels. Tall ramps are passed twice, whole and as a view whose rows are not adjacent in
// memory, so a mistake at a band edge or in the row step shows up. Comparisons by the largest
// difference ask for exactly zero, and tolerances appear only where floats are read directly.
TEST(ImageConversions, ToFloatRgbaScalesByDepthAndSwapsToRgba) {
    // The scalar is in B, G, R order, so 255 is red and has to arrive first: 255 / 255 = 1. Alpha
    // has no source and is filled with 1.
    const cv::Mat eight(1, 1, CV_8UC3, cv::Scalar(0, 128, 255));
    const cv::Vec4f a = toFloatRgba(eight).at<cv::Vec4f>(0, 0);
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    EXPECT_NEAR(a[1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(a[2], 0.0f);
    EXPECT_FLOAT_EQ(a[3], 1.0f);

    // The divisor is 65535: red 32768 becomes about 0.5000076. Dividing by 65536 would give 0.5,
    // which misses by more than the 1e-6 allowed.
    const cv::Mat sixteen(1, 1, CV_16UC3, cv::Scalar(65535, 0, 32768));
    const cv::Mat b = toFloatRgba(sixteen);
    EXPECT_EQ(b.type(), CV_32FC4);
    EXPECT_NEAR(b.at<cv::Vec4f>(0, 0)[0], 32768.0f / 65535.0f, 1e-6);
    EXPECT_FLOAT_EQ(b.at<cv::Vec4f>(0, 0)[2], 1.0f);

    EXPECT_THROW(toFloatRgba(cv::Mat(1, 1, CV_8UC2, cv::Scalar(3))), cv::Exception);
}

// Frames are converted in bands of rows: every row of a tall frame, also one cut out of a larger
// image, gets its own pixels.
TEST(ImageConversions, ToFloatRgbaConvertsEveryRowOfATallFrame) {
    for (const int type : {CV_8UC3, CV_16UC3}) {
        SCOPED_TRACE(type);
        const cv::Mat larger = morvanta::test::bgrRamp(type, 9, 203);
        const double scale = type == CV_16UC3 ? 1.0 / 65535.0 : 1.0 / 255.0;
        // The view starts at column 2, row 1. In 8 bits its rows hold 15 bytes but lie 27 bytes
        // apart, so code that took the data as one block would read the neighbours' pixels.
        for (const cv::Mat& bgr : {larger, larger(cv::Rect(2, 1, 5, 201))}) {
            const cv::Mat rgba = toFloatRgba(bgr);
            // Type and size are asserted, not just expected, because the element reads below rely
            // on both.
            ASSERT_EQ(rgba.type(), CV_32FC4);
            ASSERT_EQ(rgba.size(), bgr.size());
            cv::Mat channels;
            // Doubles hold both depths exactly, so one Vec3d read serves 8 and 16 bits; no scale
            // is applied here.
            bgr.convertTo(channels, CV_64FC3);
            for (int y = 0; y < bgr.rows; ++y) {
                for (int x = 0; x < bgr.cols; ++x) {
                    const cv::Vec3d in = channels.at<cv::Vec3d>(y, x);
                    const cv::Vec4f out = rgba.at<cv::Vec4f>(y, x);
                    ASSERT_NEAR(out[0], in[2] * scale, 1e-6) << x << ", " << y;
                    ASSERT_NEAR(out[1], in[1] * scale, 1e-6) << x << ", " << y;
                    ASSERT_NEAR(out[2], in[0] * scale, 1e-6) << x << ", " << y;
                    ASSERT_EQ(out[3], 1.0f) << x << ", " << y;
                }
            }
        }
    }
}

TEST(ImageConversions, FromFloatRgbaRoundsAndSaturates) {
    const struct {
        float value;
        uchar expected;
    } rows[] = {{1.2f, 255}, {-0.1f, 0}, {0.5f, 128}, {1.0f, 255}, {0.0f, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // The value sits in red, so it must come out at index 2 of the BGR pixel. The alpha of
        // 0.25 must have no effect: multiplied in, 1.0 would give 64 instead of 255.
        const cv::Mat rgba(1, 1, CV_32FC4, cv::Scalar(row.value, 0.0f, 0.0f, 0.25f));
        const cv::Mat bgr = fromFloatRgba(rgba);
        ASSERT_EQ(bgr.type(), CV_8UC3);
        EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0)[2], row.expected);
        EXPECT_EQ(bgr.at<cv::Vec3b>(0, 0)[0], 0);
    }
}

TEST(ImageConversions, EightBitSurvivesARoundTrip) {
    cv::Mat bgr(16, 16, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        // The 256 pixels run blue through every byte value upwards and green through them
        // downwards, while red takes 0 to 127, each twice.
        bgr.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b(uchar(i), uchar(255 - i), uchar(i / 2));
    }
    EXPECT_EQ(cv::norm(fromFloatRgba(toFloatRgba(bgr)), bgr, cv::NORM_INF), 0.0);
    // Frames taller than a band of the conversion, whole and as a view into a larger one.
    const cv::Mat tall = morvanta::test::bgrRamp(CV_8UC3, 9, 203);
    EXPECT_EQ(cv::norm(fromFloatRgba(toFloatRgba(tall)), tall, cv::NORM_INF), 0.0);
    const cv::Rect inner(2, 1, 5, 201);
    // The view is cut from the float result, so here it is fromFloatRgba that gets rows with gaps
    // between them.
    EXPECT_EQ(cv::norm(fromFloatRgba(toFloatRgba(tall)(inner)), tall(inner), cv::NORM_INF), 0.0);
}

TEST(ImageConversions, MatToQImageByType) {
    const struct {
        const char* name;
        cv::Mat image;
        QImage::Format format;
        // Expected colour as qRgb, which has alpha 255. The 16-bit rows divide by 257, so 771
        // gives 3, and the float 0.5 gives 127.5, rounded to 128.
        QRgb pixel;
    } rows[] = {
        {"grey", cv::Mat(2, 3, CV_8UC1, cv::Scalar(7)), QImage::Format_Grayscale8, qRgb(7, 7, 7)},
        {"bgr", cv::Mat(2, 3, CV_8UC3, cv::Scalar(10, 20, 30)), QImage::Format_RGB888,
         qRgb(30, 20, 10)},
        {"16 bit white", cv::Mat(2, 3, CV_16UC3, cv::Scalar(65535, 65535, 65535)),
         QImage::Format_RGB888, qRgb(255, 255, 255)},
        {"16 bit 257", cv::Mat(2, 3, CV_16UC3, cv::Scalar(257, 514, 771)), QImage::Format_RGB888,
         qRgb(3, 2, 1)},
        {"bgra", cv::Mat(2, 3, CV_8UC4, cv::Scalar(10, 20, 30, 255)), QImage::Format_ARGB32,
         qRgb(30, 20, 10)},
        {"float rgba", cv::Mat(2, 3, CV_32FC4, cv::Scalar(1.0, 0.5, 0.0, 1.0)),
         QImage::Format_RGB888, qRgb(255, 128, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = mat_to_qimage(row.image, 1.5f);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), row.format);
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.height(), 2);
        // QImage takes x before y: this is the last column of the last row.
        EXPECT_EQ(image.pixel(2, 1), row.pixel);
        // A different address means the pixels were copied, not wrapped.
        EXPECT_NE(image.constBits(), row.image.data);
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 1.5);
    }
}

// The banded conversions give every row what one conversion of the whole frame gives, in a frame
// taller than a band and in a view into a larger one.
TEST(ImageConversions, MatToQImageConvertsEveryRowOfATallFrame) {
    cv::Mat floats;
    morvanta::test::bgrRamp(CV_8UC3, 13, 203).convertTo(floats, CV_32FC3, 1.0 / 255.0);
    // The float form of this conversion fills the new alpha channel with 1.0.
    cv::cvtColor(floats, floats, cv::COLOR_BGR2RGBA);
    const cv::Mat sixteen = morvanta::test::bgrRamp(CV_16UC3, 13, 203);
    const cv::Rect inner(2, 1, 9, 201);
    // The reference result, made over the whole frame at once: scale to bytes first, then reorder
    // to RGB. For 16 bits 65535 / 257 = 255, and for floats 1.0 × 255 = 255.
    const auto bytes = [](const cv::Mat& image) {
        cv::Mat rgb;
        if (image.type() == CV_16UC3) {
            image.convertTo(rgb, CV_8UC3, 1.0 / 257.0);
            cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
        } else {
            // convertTo takes only the depth from the type and keeps the channels; the alpha is
            // dropped by the next call.
            image.convertTo(rgb, CV_8UC4, 255.0);
            cv::cvtColor(rgb, rgb, cv::COLOR_RGBA2RGB);
        }
        return rgb;
    };
    const struct {
        const char* name;
        cv::Mat image;
    } rows[] = {
        {"16 bit", sixteen},
        {"16 bit, rows of a larger image", sixteen(inner)},
        {"float rgba", floats},
        {"float rgba, rows of a larger image", floats(inner)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const cv::Mat expected = bytes(row.image);
        const QImage image = mat_to_qimage(row.image, 1.0f);
        ASSERT_EQ(image.format(), QImage::Format_RGB888);
        ASSERT_EQ(image.size(), QSize(row.image.cols, row.image.rows));
        // Wraps the QImage's memory without a copy, so the step has to come from bytesPerLine: 13
        // pixels take 39 bytes, which a QImage usually pads to 40. The cast is needed for the Mat
        // constructor; the pixels are only read.
        const cv::Mat shown(image.height(), image.width(), CV_8UC3,
                            const_cast<uchar*>(image.constBits()),
                            static_cast<std::size_t>(image.bytesPerLine()));
        EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0.0);
    }
}

TEST(ImageConversions, MatToQImageOwnsItsPixels) {
    cv::Mat image(4, 5, CV_8UC3, cv::Scalar(1, 2, 3));
    const QImage copy = mat_to_qimage(image, 1.0f);
    // Overwriting before the release matters: freed memory might still hold the old values,
    // whereas a shared buffer would now read 200.
    image.setTo(cv::Scalar(200, 200, 200));
    image.release();
    EXPECT_EQ(copy.pixel(4, 3), qRgb(3, 2, 1));
}

// The display image is the profile transform of the bytes, then the one swap to RGB, every row of
// a frame taller than a band of the swap included.
TEST(ImageConversions, DisplayImageIsTheProfileTransformThenTheSwap) {
    const IccProfileManager& profiles = morvanta::test::testIccProfiles();
    cmsHPROFILE working = profiles.workingProfile();
    cmsHPROFILE wide = profiles.findBuiltinProfile("ProPhoto RGB");
    ASSERT_NE(wide, nullptr);
    const cv::Mat larger = morvanta::test::bgrRamp(CV_8UC3, 13, 203);
    const cv::Mat inner = larger(cv::Rect(2, 1, 9, 201));
    const struct {
        const char* name;
        cv::Mat image;
        cmsHPROFILE to;
    } rows[] = {
        {"into the working profile", larger, working},
        {"into the working profile, rows of a larger image", inner, working},
        {"into another profile", larger, wide},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        cv::Mat converted;
        // The clone packs a view's rows together and keeps this reference transform away from the
        // pixels that displayImage reads next.
        ASSERT_TRUE(iccTransformParallel(row.image.clone(), working, converted, row.to));
        // The transformed bytes are still BGR although the format says RGB; rgbSwapped puts them
        // right and returns an image with its own memory.
        const QImage expected =
            QImage(converted.data, converted.cols, converted.rows,
                   static_cast<qsizetype>(converted.step), QImage::Format_RGB888)
                .rgbSwapped();
        const QImage shown = displayImage(row.image, working, row.to, 2.0f);
        // The comparison covers the pixels, not the device pixel ratio, which is 1 in one image
        // and 2 in the other, so the ratio is checked separately.
        EXPECT_EQ(shown, expected);
        EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);
    }
    // An empty frame gives a null image both when the two profiles are the same and when they
    // differ.
    EXPECT_TRUE(displayImage(cv::Mat(), working, working, 1.0f).isNull());
    EXPECT_TRUE(displayImage(cv::Mat(), working, wide, 1.0f).isNull());
}

TEST(ImageConversions, MatToQImageRefusesAnUnknownTypeWithOneLogLine) {
    // The capture has to be in place before the call whose output it collects.
    morvanta::test::LogCapture log;
    const QImage image = mat_to_qimage(cv::Mat(2, 2, CV_32FC1, cv::Scalar(0.5)), 1.0f);
    const std::string printed = log.take();
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(morvanta::test::countOf(printed, "\n"), 1);
    EXPECT_NE(printed.find("*ERROR* [Image Proc] mat_to_qimage: unsupported cv::Mat type: " +
                           std::to_string(CV_32FC1)),
              std::string::npos);
}

TEST(ImageConversions, CoverCropFillsTheTargetAndCutsBothSidesEqually) {
    // On a ramp of column (or row) numbers the output's first column (row) tells where the cut
    // began in the resized image.
    const struct {
        cv::Size source;
        // The scale is the larger of the two side ratios, so the target is covered. For 4000 ×
        // 3000 it is 1000 / 3000, giving 1333 × 1000; for 500 × 400 it is 2.5, giving 1250 × 1000.
        cv::Size resized;
        int interpolation;
        bool horizontal;
        // Half of the excess, rounded down: (1333 - 1000) / 2 = 166.
        int cut;
    } rows[] = {
        {{4000, 3000}, {1333, 1000}, cv::INTER_AREA, true, 166},
        {{500, 400}, {1250, 1000}, cv::INTER_LANCZOS4, true, 125},
        {{300, 600}, {1000, 2000}, cv::INTER_LANCZOS4, false, 500},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        cv::Mat ramp(row.source, CV_32FC1);
        for (int y = 0; y < ramp.rows; ++y) {
            for (int x = 0; x < ramp.cols; ++x) {
                ramp.at<float>(y, x) = static_cast<float>(row.horizontal ? x : y);
            }
        }
        const cv::Mat out = cropResizeCoverCrop(ramp, 1000, 1000);
        ASSERT_EQ(out.size(), cv::Size(1000, 1000));
        // The result's rows must be adjacent, which a plain view into the wider resized image
        // would not give.
        EXPECT_TRUE(out.isContinuous());
        cv::Mat resized;
        cv::resize(ramp, resized, row.resized, 0, 0, row.interpolation);
        const cv::Rect kept(row.horizontal ? row.cut : 0, row.horizontal ? 0 : row.cut, 1000, 1000);
        EXPECT_EQ(cv::norm(out, resized(kept), cv::NORM_INF), 0.0);
    }
}

// A photo's thumbnail is reduced off OpenCV's loop: the texels cv::resize's area reduction makes.
TEST(ImageConversions, ACoverCropOfAPhotoIsTheAreaReductionCut) {
    for (const int type : {CV_8UC3, CV_16UC3}) {
        SCOPED_TRACE(type);
        cv::Mat photo(1000, 1500, type);
        // The upper bound is exclusive, so 256 and 65536 let the full range occur. Noise makes a
        // shifted cut or a different filter visible.
        cv::randu(photo, 0, type == CV_8UC3 ? 256 : 65536);
        const cv::Mat out = cropResizeCoverCrop(photo, 256, 256);
        cv::Mat resized;
        // The scale is 256 / 1000, so 1500 columns become 384 and the cut starts at (384 - 256) /
        // 2 = 64.
        cv::resize(photo, resized, cv::Size(384, 256), 0, 0, cv::INTER_AREA);
        ASSERT_EQ(out.size(), cv::Size(256, 256));
        EXPECT_EQ(cv::norm(out, resized(cv::Rect(64, 0, 256, 256)), cv::NORM_INF), 0.0);
    }
}

TEST(ImageConversions, CoverCropRefusesAnEmptySourceAndNonPositiveSizes) {
    const struct {
        cv::Mat source;
        int width;
        int height;
        const char* text;
    } rows[] = {
        {cv::Mat(), 10, 10, "cropResizeCoverCrop: empty source image"},
        {cv::Mat(4, 4, CV_8UC3), 0, 10, "cropResizeCoverCrop: non\u2011positive target size"},
        {cv::Mat(4, 4, CV_8UC3), 10, -1, "cropResizeCoverCrop: non\u2011positive target size"},
    };
    for (const auto& row : rows) {
        // The exception is caught by hand because its exact text is compared, including the
        // non-breaking hyphen in two of the rows.
        try {
            cropResizeCoverCrop(row.source, row.width, row.height);
            ADD_FAILURE() << "no exception for " << row.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.text);
        }
    }
}

} // namespace
