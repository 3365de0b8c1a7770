// The false-colour legend pictures as the program carries them, decoded: the bar's place and
// its 256 grey levels from the top down, the scale panel's grey and alpha, its ticks and labels.
#include "gpu/kernels/legend_image_data.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <set>
#include <span>

namespace {

// Wraps the bytes as a one-row matrix without copying them. The cast only satisfies the
// constructor, as decoding reads the data and returns a matrix of its own.
cv::Mat decode(std::span<const std::uint8_t> png) {
    const cv::Mat bytes(1, static_cast<int>(png.size()), CV_8U,
                        const_cast<std::uint8_t*>(png.data()));
    // Without this flag the alpha channel would be dropped. Undecodable data gives an empty
    // matrix, which the callers' type check catches.
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

TEST(LegendImages, TheBarRunsThroughEveryGreyFromWhiteAtTheTop) {
    const cv::Mat bar = decode(morvanta::impl::legend_gradient_png());
    ASSERT_EQ(bar.type(), CV_8UC4);
    ASSERT_EQ(bar.cols, 3840);
    ASSERT_EQ(bar.rows, 2160);
    std::set<int> levels;
    // One above the largest 8-bit value, so the first row passes the falling check.
    int previous = 256;
    for (int y = 0; y < bar.rows; ++y) {
        const bool inside_rows = y >= 151 && y <= 2008;
        // Both sides of each vertical edge, plus the middle column.
        for (int x : {162, 163, 192, 222, 223}) {
            const cv::Vec4b p = bar.at<cv::Vec4b>(y, x);
            const bool inside = inside_rows && x >= 163 && x <= 222;
            ASSERT_EQ(p[3], inside ? 255 : 0) << x << ", " << y;
        }
        if (!inside_rows) {
            continue;
        }
        const cv::Vec4b p = bar.at<cv::Vec4b>(y, 192);
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "neutral at row " << y;
        // Equal neighbours are allowed because a level spans several rows. Together with the count
        // of 256 levels below, this proves that no grey is skipped.
        ASSERT_LE(p[0], previous) << "falling at row " << y;
        ASSERT_EQ(bar.at<cv::Vec4b>(y, 163), p) << "one grey per row, row " << y;
        previous = p[0];
        levels.insert(p[0]);
    }
    EXPECT_EQ(levels.size(), 256u);
    EXPECT_EQ(bar.at<cv::Vec4b>(151, 192)[0], 255);
    // White fills rows 151 to 191, and 254 starts at row 192.
    EXPECT_EQ(bar.at<cv::Vec4b>(191, 192)[0], 255);
    EXPECT_EQ(bar.at<cv::Vec4b>(192, 192)[0], 254);
    EXPECT_EQ(bar.at<cv::Vec4b>(2005, 192)[0], 1);
    EXPECT_EQ(bar.at<cv::Vec4b>(2006, 192)[0], 0);
    EXPECT_EQ(bar.at<cv::Vec4b>(2008, 192)[0], 0);
}

TEST(LegendImages, TheScaleIsATranslucentPanelWithTicksAndLabels) {
    const cv::Mat scale = decode(morvanta::impl::legend_scale_png());
    ASSERT_EQ(scale.type(), CV_8UC4);
    ASSERT_EQ(scale.cols, 3840);
    ASSERT_EQ(scale.rows, 2160);
    // Panel edges and the plain panel (BGRA).
    EXPECT_EQ(scale.at<cv::Vec4b>(104, 10)[3], 0);
    // With the opaque-side samples below, these pin the panel to rows 105 to 2054 and columns 0 to
    // 162.
    EXPECT_EQ(scale.at<cv::Vec4b>(2055, 10)[3], 0);
    EXPECT_EQ(scale.at<cv::Vec4b>(600, 163)[3], 0);
    EXPECT_EQ(scale.at<cv::Vec4b>(600, 3000)[3], 0);
    // Points are given as (x, y), the reverse of the row-first order used elsewhere here.
    for (const cv::Point at : {cv::Point(0, 105), cv::Point(162, 600), cv::Point(20, 2054)}) {
        EXPECT_EQ(scale.at<cv::Vec4b>(at), cv::Vec4b(127, 127, 127, 129)) << at;
    }
    const int tick_tops[3] = {151, 1096, 1999};
    for (int t = 0; t < 3; ++t) {
        // A tick is ten rows tall; the loop adds one row on each side to catch a longer one.
        for (int y = tick_tops[t] - 1; y <= tick_tops[t] + 10; ++y) {
            const bool tick = y >= tick_tops[t] && y < tick_tops[t] + 10;
            EXPECT_EQ(scale.at<cv::Vec4b>(y, 150) == cv::Vec4b(255, 255, 255, 255), tick) << y;
            EXPECT_EQ(scale.at<cv::Vec4b>(y, 144)[3] == 255, false) << y;
        }
        // A label left of the tick: near-white text over the panel.
        int lit = 0;
        for (int y = tick_tops[t] - 30; y < tick_tops[t] + 40; ++y) {
            for (int x = 0; x < 145; ++x) {
                // Text is told from the panel by alpha, which is 129 on the plain panel.
                lit += scale.at<cv::Vec4b>(y, x)[3] > 240;
            }
        }
        EXPECT_GT(lit, 100) << "label " << t;
    }
}

} // namespace
