// The strip-parallel TIFF encoder makes the file OpenCV's own encoder makes, whatever the split.
#include "pipeline/tiff_encoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <string>

namespace {

TEST(TiffEncoder, MakesTheBytesOfOpenCvsEncoder) {
    const struct {
        const char* name;
        int rows;
        int cols;
        int type;
    } cases[] = {
        {"one pixel", 1, 1, CV_8UC3},
        {"8-bit, strips of many rows, the last one short", 1000, 37, CV_8UC3},
        {"16-bit, strips of many rows", 48, 64, CV_16UC3},
        {"16-bit, a row per strip, more strips than cores", 41, 3000, CV_16UC3},
        {"a single strip", 3, 5, CV_16UC3},
    };
    for (const auto& c : cases) {
        cv::Mat image(c.rows, c.cols, c.type);
        cv::randu(image, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(c.type) == CV_16U ? 65536 : 256));
        // Smooth runs too, which LZW codes differently from noise.
        image.rowRange(0, c.rows / 2).setTo(cv::Scalar(1000, 20, 300));
        std::vector<uchar> expected;
        ASSERT_TRUE(cv::imencode(".tif", image, expected)) << c.name;
        std::vector<uchar> bytes;
        ASSERT_TRUE(encodeTiff(image, bytes)) << c.name;
        EXPECT_EQ(bytes, expected) << c.name;
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(decoded.type(), c.type) << c.name;
        EXPECT_EQ(cv::norm(decoded, image, cv::NORM_INF), 0.0) << c.name;
    }
}

TEST(TiffEncoder, RefusesWhatItDoesNotWrite) {
    cv::Mat wide(4, 8, CV_8UC3, cv::Scalar::all(1));
    const cv::Mat refused[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC4), cv::Mat(4, 4, CV_32FC3),
                               wide.colRange(0, 4)};
    for (const cv::Mat& image : refused) {
        std::vector<uchar> bytes;
        EXPECT_FALSE(encodeTiff(image, bytes)) << image.type();
    }
}

} // namespace
