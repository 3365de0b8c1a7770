// Rotation, perspective and crop on small images, with the settings' validity rules.
#include "pipeline/geometry.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// 400 × 300 grey picture with a white block in its top-left corner.
cv::Mat markedPicture() {
    // cv::Mat takes rows before columns, while cv::Rect takes x, y, width, height. The unequal
    // sides make a swapped axis show up in the size checks.
    cv::Mat image(300, 400, CV_8UC3, cv::Scalar(100, 100, 100));
    image(cv::Rect(0, 0, 40, 30)).setTo(cv::Scalar(255, 255, 255));
    return image;
}

// Returns the message of a thrown std::exception, or a fixed text when the call returns normally,
// so a missing throw fails the comparison with a readable value. Anything not derived from
// std::exception passes through to the test framework.
template <class Call>
std::string thrownText(Call call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

TEST(Geometry, InterpolationChoices) {
    // The last two rows are outside the known choices 0 to 3 and must fall back to linear.
    const struct {
        int choice;
        int flag;
    } rows[] = {{0, cv::INTER_NEAREST},  {1, cv::INTER_LINEAR}, {2, cv::INTER_CUBIC},
                {3, cv::INTER_LANCZOS4}, {7, cv::INTER_LINEAR}, {-1, cv::INTER_LINEAR}};
    for (const auto& row : rows) {
        EXPECT_EQ(toInterpolationFlag(row.choice), row.flag) << row.choice;
    }
}

TEST(Geometry, AnglesAreBroughtIntoRange) {
    const cv::Mat picture = markedPicture();
    // Whole turns are added or removed: 370 - 360 = 10, -190 + 360 = 170, 540 - 360 = 180. The
    // half turn has one form, so -180 must give the same pixels as 180.
    const struct {
        double angle;
        double same;
    } rows[] = {{370.0, 10.0}, {-190.0, 170.0}, {540.0, 180.0}, {-180.0, 180.0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.angle);
        const cv::Mat a = rotateImage(picture, row.angle, true, 1);
        const cv::Mat b = rotateImage(picture, row.same, true, 1);
        // This has to stop the test on a mismatch, because cv::norm throws for images of different
        // sizes.
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    }
    // An angle this close to zero skips the resampling: the result shares the input's pixel
    // buffer, so writing to one would change the other.
    const cv::Mat untouched = rotateImage(picture, 0.0000005, true, 1);
    EXPECT_EQ(untouched.data, picture.data);
}

TEST(Geometry, QuarterTurnWithAndWithoutExpand) {
    const cv::Mat picture = markedPicture();
    // Nearest-neighbour sampling (choice 0) keeps the block's values unblended, so exact
    // comparison works. The 40 × 30 block becomes 30 wide and 40 high, in rows 360 to 399 and
    // columns 0 to 29.
    const cv::Mat expanded = rotateImage(picture, 90.0, true, 0);
    ASSERT_EQ(expanded.size(), cv::Size(300, 400));
    // Counter-clockwise: the top-left block ends at the bottom left.
    EXPECT_EQ(expanded.at<cv::Vec3b>(390, 10), cv::Vec3b(255, 255, 255));
    // White here would mean the block had not moved; white at the top right would mean a clockwise
    // turn.
    EXPECT_EQ(expanded.at<cv::Vec3b>(10, 10), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(expanded.at<cv::Vec3b>(10, 290), cv::Vec3b(100, 100, 100));

    // Without expansion the canvas stays 400 wide and the turned frame is centred on it, covering
    // about columns 50 to 350. Columns 10 and 390 therefore lie outside it.
    const cv::Mat kept = rotateImage(picture, 90.0, false, 0);
    ASSERT_EQ(kept.size(), cv::Size(400, 300));
    // The turned frame is 300 wide: the side strips are uncovered and black.
    EXPECT_EQ(kept.at<cv::Vec3b>(150, 10), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(kept.at<cv::Vec3b>(150, 390), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(kept.at<cv::Vec3b>(150, 200), cv::Vec3b(100, 100, 100));
}

TEST(Geometry, ObliqueTurnGrowsTheCanvasAndLeavesTransparentBlackOutside) {
    const cv::Mat rgba(100, 200, CV_32FC4, cv::Scalar(1, 1, 1, 1));
    const cv::Mat turned = rotateImage(rgba, 30.0, true, 1);
    const double radians = 30.0 * CV_PI / 180.0;
    // The bounding box of the turned frame: 200 × 0.866 + 100 × 0.5 is about 223.2 wide, and 200 ×
    // 0.5 + 100 × 0.866 about 186.6 high. The tolerance of one pixel leaves room for rounding to
    // whole pixels.
    const double width = 200 * std::cos(radians) + 100 * std::sin(radians);
    const double height = 200 * std::sin(radians) + 100 * std::cos(radians);
    EXPECT_NEAR(turned.cols, width, 1.0);
    EXPECT_NEAR(turned.rows, height, 1.0);
    EXPECT_EQ(turned.type(), CV_32FC4);
    EXPECT_EQ(turned.at<cv::Vec4f>(0, 0), cv::Vec4f(0, 0, 0, 0));
    EXPECT_EQ(turned.at<cv::Vec4f>(turned.rows / 2, turned.cols / 2), cv::Vec4f(1, 1, 1, 1));
}

TEST(Geometry, CropParamsValidity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Position plus size may pass 1 only by a tiny tolerance: 0.5 + 0.5000005 is accepted, 0.5 +
    // 0.6 is not. NaN needs its own rows because every ordered comparison with it is false, so a
    // check written as "reject if too large" would let it through.
    const struct {
        CropParams params;
        bool valid;
    } rows[] = {
        {{0.5, 0.0, 0.5, 1.0}, true},   {{0.5, 0.0, 0.5000005, 1.0}, true},
        {{0.5, 0.0, 0.6, 1.0}, false},  {{0.0, 0.0, 0.0, 1.0}, false},
        {{-0.1, 0.0, 0.5, 1.0}, false}, {{0.0, 0.2, 1.0, 0.9}, false},
        {{nan, 0.0, 0.5, 0.5}, false},  {{0.0, 0.0, 1.0, nan}, false},
        {{0.0, 0.0, 1.0, 1.0}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.params.x << " " << row.params.y << " "
                                        << row.params.width << " " << row.params.height);
        EXPECT_EQ(row.params.isValid(), row.valid);
        // The other settings keep their defaults, so the rectangle alone decides the outcome.
        CropSettings settings;
        settings.rect = row.params;
        EXPECT_EQ(settings.isValid(), row.valid);
    }
    EXPECT_TRUE((CropParams{0.0000005, 0.0, 0.9999995, 1.0}).isIdentity());
    EXPECT_FALSE((CropParams{0.0, 0.0, 0.999, 1.0}).isIdentity());
}

TEST(Geometry, CropRectangleRoundsAwayFromZeroAndKeepsOnePixel) {
    // In the first row x is 0.25 × 10 = 2.5, which becomes 3, where rounding half to even would
    // give 2. In the second, 0.1 pixel is raised to 1. In the third, x and y would start at 10,
    // past the last pixel, and are pulled back to 9 so that one pixel remains.
    const struct {
        CropParams params;
        cv::Size size;
        cv::Rect rect;
    } rows[] = {
        {{0.25, 0.0, 0.5, 1.0}, {10, 4}, {3, 0, 5, 4}},
        {{0.0, 0.0, 0.01, 0.01}, {10, 10}, {0, 0, 1, 1}},
        {{1.0, 1.0, 0.000001, 0.000001}, {10, 10}, {9, 9, 1, 1}},
        {{0.5, 0.5, 0.5000005, 0.5}, {1000, 10}, {500, 5, 500, 5}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cropRectFromParams(row.params, row.size), row.rect) << row.rect;
    }
    EXPECT_EQ(thrownText([] {
                  cropRectFromParams({0.5, 0.0, 0.6, 1.0}, {10, 10});
              }),
              "Invalid crop parameters");
}

TEST(Geometry, CropIsSkippedWhenWholeOrNotAsked) {
    const cv::Mat picture = markedPicture();
    CropSettings settings;
    // Equal data pointers show that the input comes back without a pixel copy.
    EXPECT_EQ(applyAllTransforms(picture, settings, true).data, picture.data);
    settings.rect = {0.5, 0.5, 0.5, 0.5};
    EXPECT_EQ(applyAllTransforms(picture, settings, false).data, picture.data);
    const cv::Mat cropped = applyAllTransforms(picture, settings, true);
    EXPECT_EQ(cropped.size(), cv::Size(200, 150));
    EXPECT_NE(cropped.data, picture.data);
}

TEST(Geometry, CropRefersToTheTurnedFrame) {
    CropSettings settings;
    settings.angle = 90.0;
    settings.interpolation = 0;
    // The fractions apply to the turned 300 × 400 frame, so rows 200 to 399 are kept and the block
    // moves to rows 160 to 199. Cropping before turning would lose the block and give a 150 × 400
    // result.
    settings.rect = {0.0, 0.5, 1.0, 0.5};
    const cv::Mat result = applyAllTransforms(markedPicture(), settings, true);
    ASSERT_EQ(result.size(), cv::Size(300, 200));
    // The block, now at the bottom left of the turned frame, is in the kept lower half.
    EXPECT_EQ(result.at<cv::Vec3b>(190, 10), cv::Vec3b(255, 255, 255));
}

TEST(Geometry, PerspectiveMapsTheCornersOntoTheFrame) {
    // Each value encodes its own position, and the ramp is linear in x and y, so linear
    // interpolation gives x + 100y at fractional positions too.
    cv::Mat ramp(64, 64, CV_32FC1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ramp.at<float>(y, x) = static_cast<float>(x + 100 * y);
        }
    }
    // Corners run clockwise from the top left, as fractions of the picture.
    PerspectiveParams identity{true, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    EXPECT_LT(cv::norm(applyPerspective(ramp, identity, 1), ramp, cv::NORM_INF), 1e-2);

    // The middle quarter of the picture fills the frame: the result's corners are the
    // quarter's corners.
    PerspectiveParams inner{true, {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}}};
    const cv::Mat zoomed = applyPerspective(ramp, inner, 1);
    // Fractions scale by the last pixel index, not the size: 0.25 × 63 = 15.75 and 0.75 × 63 =
    // 47.25. Scaling by 64 would give 16 and 48 and miss the tolerance.
    EXPECT_NEAR(zoomed.at<float>(0, 0), 15.75f + 100 * 15.75f, 1e-2);
    EXPECT_NEAR(zoomed.at<float>(63, 63), 47.25f + 100 * 47.25f, 1e-2);

    // With three corners the direct call hands the input back, while the combined call rejects the
    // same parameters when it validates the settings.
    PerspectiveParams three{true, {{0, 0}, {1, 0}, {1, 1}}};
    EXPECT_EQ(applyPerspective(ramp, three, 1).data, ramp.data);
    CropSettings settings;
    settings.perspective = three;
    EXPECT_EQ(thrownText([&] { applyAllTransforms(ramp, settings, true); }),
              "Invalid crop settings");

    PerspectiveParams outside{true, {{0, 0}, {1.2, 0}, {1, 1}, {0, 1}}};
    EXPECT_EQ(thrownText([&] { applyPerspective(ramp, outside, 1); }),
              "Invalid perspective parameters");
    // Disabled parameters are valid whatever their points hold, here a single one far outside the
    // frame.
    EXPECT_TRUE((PerspectiveParams{false, {{5, 5}}}).isValid());
}

TEST(Geometry, EmptyImagesAreRefusedByName) {
    const cv::Mat empty;
    EXPECT_EQ(thrownText([&] { rotateImage(empty, 10, true, 1); }),
              "Image is empty in rotateImage");
    EXPECT_EQ(thrownText([&] { applyPerspective(empty, {}, 1); }),
              "Image is empty in applyPerspective");
    // Default settings leave a picture as it is, yet an empty one must still be refused, under the
    // name of the function that was called.
    EXPECT_EQ(thrownText([&] { applyAllTransforms(empty, {}, true); }),
              "Image is empty in applyAllTransforms");
}

} // namespace
