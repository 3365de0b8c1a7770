// The area the view's engine renders for a viewport: the shown texels as the view has always
// made them, a margin around them as far as the photo goes, and a region over the frame that
// gives each of its texels the shown ones' share of the frame.
#include "pipeline/viewport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr int kMargin = 16;

// Noise, so that texels from the wrong place or averaged over the wrong span are seen.
cv::Mat photo() {
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    cv::RNG(11).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// What the editor view asks for: the photo's texels x, y, width, height at `scale`.
Viewport viewport(int x, int y, int width, int height, float scale) {
    Viewport v;
    v.image_width = kWidth;
    v.image_height = kHeight;
    v.x = x;
    v.y = y;
    v.width = width;
    v.height = height;
    v.norm_x = static_cast<float>(x) / kWidth;
    v.norm_y = static_cast<float>(y) / kHeight;
    v.norm_width = static_cast<float>(width) / kWidth;
    v.norm_height = static_cast<float>(height) / kHeight;
    v.target_width = static_cast<int>(std::lround(width * scale));
    v.target_height = static_cast<int>(std::lround(height * scale));
    v.scale = scale;
    return v;
}

TEST(ViewArea, ShowsTheViewsTexelsWithAMarginAsFarAsThePhotoGoes) {
    const cv::Mat image = photo();
    const struct {
        const char* name;
        Viewport view;
        // Engine texels of margin left, top, right, bottom: the margin's photo texels as far as
        // the photo goes, reduced as the view is.
        int left, top, right, bottom;
    } rows[] = {
        {"the whole photo at fit", viewport(0, 0, kWidth, kHeight, 0.5f), 0, 0, 0, 0},
        {"inside at 100 %", viewport(100, 80, 160, 120, 1.0f), 16, 16, 16, 16},
        {"at the photo's corner", viewport(250, 190, 150, 110, 1.0f), 16, 16, 0, 0},
        {"beside the photo's edge", viewport(5, 3, 160, 120, 1.0f), 5, 3, 16, 16},
        {"a part at 25 %", viewport(120, 100, 200, 160, 0.25f), 4, 4, 4, 4},
        {"a part at 40 %, the photo's edge near", viewport(10, 100, 300, 100, 0.4f), 4, 7, 7, 7},
        {"at 25 %, the photo's edges nearer than the margin", viewport(8, 0, 200, 160, 0.25f), 2, 0,
         4, 4},
        {"enlarged", viewport(100, 80, 100, 60, 3.0f), 16, 16, 16, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Viewport& v = row.view;
        const ViewArea area = viewArea(image, v, kMargin);
        ASSERT_FALSE(area.image.empty());
        const bool reduced = v.scale <= 1.0f;
        cv::Mat before;
        if (reduced) {
            cv::resize(image(cv::Rect(v.x, v.y, v.width, v.height)), before,
                       cv::Size(v.target_width, v.target_height), 0, 0, cv::INTER_AREA);
        } else {
            before = image(cv::Rect(v.x, v.y, v.width, v.height));
        }
        EXPECT_EQ(area.shown, cv::Rect(row.left, row.top, before.cols, before.rows));
        EXPECT_EQ(area.image.size(),
                  cv::Size(row.left + before.cols + row.right, row.top + before.rows + row.bottom));
        EXPECT_TRUE((cv::Rect(0, 0, kWidth, kHeight) & area.source) == area.source);
        // What was shown before is shown still, to the texel.
        EXPECT_EQ(cv::norm(area.image(area.shown), before, cv::NORM_INF), 0.0);
        if (!reduced) {
            EXPECT_EQ(cv::norm(area.image, image(area.source), cv::NORM_INF), 0.0);
        }
        // The region puts the shown texels where the view asked for them, each of the area's
        // texels covering what a shown one covers: texture drawn at the frame's scale keeps it.
        const float texelX = v.norm_width / static_cast<float>(before.cols);
        const float texelY = v.norm_height / static_cast<float>(before.rows);
        EXPECT_NEAR(area.region[0] + texelX * row.left, v.norm_x, 1e-6f);
        EXPECT_NEAR(area.region[1] + texelY * row.top, v.norm_y, 1e-6f);
        EXPECT_NEAR(area.region[2], texelX * area.image.cols, 1e-6f);
        EXPECT_NEAR(area.region[3], texelY * area.image.rows, 1e-6f);
        EXPECT_NEAR(area.target[0] * before.cols, v.target_width * area.image.cols, 1e-2f);
        EXPECT_NEAR(area.target[1] * before.rows, v.target_height * area.image.rows, 1e-2f);
    }
}

// A reduced view is cv::resize's area average to the texel, whatever the factors and the depth,
// as the view has always shown it; parts of the photo included.
TEST(ViewArea, AReducedViewIsTheAreaAverageForAnyFactors) {
    const struct {
        const char* name;
        int x, y, width, height;
        float scale;
    } rows[] = {
        {"the whole photo at 70 %", 0, 0, kWidth, kHeight, 0.7f},
        {"the whole photo at a golden ratio", 0, 0, kWidth, kHeight, 0.618034f},
        {"the whole photo at a third", 0, 0, kWidth, kHeight, 0.333f},
        {"a part at 15.7 %", 37, 21, 311, 257, 0.157f},
        {"a part kept whole across, reduced down", 0, 10, kWidth, 250, 0.0f},
        {"a part just under a whole factor", 3, 5, 301, 201, 0.4999f},
    };
    for (const int type : {CV_8UC3, CV_16UC3}) {
        cv::Mat image(kHeight, kWidth, type);
        cv::RNG(5).fill(image, cv::RNG::UNIFORM, 0, type == CV_8UC3 ? 256 : 65536);
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << row.name << (type == CV_8UC3 ? ", 8" : ", 16") << " bits");
            Viewport v = viewport(row.x, row.y, row.width, row.height, row.scale);
            if (row.scale == 0.0f) {
                // The width kept, the height reduced by a factor that is not whole.
                v.scale = 1.0f;
                v.target_width = row.width;
                v.target_height = 173;
            }
            const ViewArea area = viewArea(image, v, 0);
            ASSERT_FALSE(area.image.empty());
            cv::Mat expected;
            cv::resize(image(cv::Rect(v.x, v.y, v.width, v.height)), expected,
                       cv::Size(v.target_width, v.target_height), 0, 0, cv::INTER_AREA);
            ASSERT_EQ(area.image.size(), expected.size());
            EXPECT_EQ(cv::norm(area.image, expected, cv::NORM_INF), 0.0);
        }
    }
}

TEST(ViewArea, AViewportOutsideThePhotoGivesNothing) {
    const cv::Mat image = photo();
    EXPECT_TRUE(viewArea(image, viewport(1, 0, kWidth, kHeight, 0.5f)).image.empty());
    EXPECT_TRUE(viewArea(image, viewport(0, -1, 100, 100, 1.0f)).image.empty());
}

} // namespace
