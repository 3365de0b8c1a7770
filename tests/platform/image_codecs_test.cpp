// The image codecs the program loads from their module: they code as OpenCV's do, from any
// thread, and only the module brings their libraries in.
#include "platform/image_codecs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

cv::Mat ramp16() {
    cv::Mat image(9, 13, CV_16UC3);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            image.at<cv::Vec3w>(y, x) = {static_cast<ushort>(x * 5000),
                                         static_cast<ushort>(y * 7000),
                                         static_cast<ushort>(x * y * 300)};
        }
    }
    return image;
}

bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    return text.find(library) != std::string::npos;
}

TEST(ImageCodecs, TheirLibrariesComeWithTheModuleOnly) {
    // This test's program links the platform alone; another test of the process may have loaded
    // the module already.
    if (!mapped("libmorvanta_image_codecs")) {
        EXPECT_FALSE(mapped("libopencv_imgcodecs"));
    }
    ASSERT_TRUE(morvanta::platform::image_codecs_loaded());
    EXPECT_TRUE(mapped("libmorvanta_image_codecs"));
    EXPECT_TRUE(mapped("libopencv_imgcodecs"));
}

TEST(ImageCodecs, APngRoundTripsAndTheReadersKnowTheirFiles) {
    const cv::Mat image = ramp16();
    std::vector<uchar> png;
    ASSERT_TRUE(morvanta::platform::imencode(".png", image, png));
    const cv::Mat encoded(1, static_cast<int>(png.size()), CV_8UC1, png.data());
    const cv::Mat decoded =
        morvanta::platform::imdecode(encoded, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
    ASSERT_EQ(decoded.type(), CV_16UC3);
    EXPECT_EQ(cv::norm(decoded, image, cv::NORM_INF), 0);
    EXPECT_TRUE(
        morvanta::platform::imdecode(cv::Mat(1, 4, CV_8UC1, cv::Scalar(7)), cv::IMREAD_COLOR)
            .empty());

    EXPECT_TRUE(morvanta::platform::have_image_writer(".png"));
    EXPECT_FALSE(morvanta::platform::have_image_writer(".not-a-format"));
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path picture = folder / "codecs-picture.png";
    const std::filesystem::path text = folder / "codecs-text.png";
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(text, std::ios::binary) << "no picture here";
    EXPECT_TRUE(morvanta::platform::have_image_reader(picture.string()));
    EXPECT_FALSE(morvanta::platform::have_image_reader(text.string()));
    std::filesystem::remove(picture);
    std::filesystem::remove(text);
}

// The first calls of several threads meet: each waits for the one load.
TEST(ImageCodecs, CallsFromManyThreadsWaitForTheOneLoad) {
    const cv::Mat image = ramp16();
    std::vector<std::thread> threads;
    std::vector<int> same(6, 0);
    for (std::size_t i = 0; i < same.size(); ++i) {
        threads.emplace_back([&image, &same, i] {
            std::vector<uchar> png;
            if (!morvanta::platform::imencode(".png", image, png)) {
                return;
            }
            const cv::Mat decoded = morvanta::platform::imdecode(
                cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, png.data()),
                cv::IMREAD_UNCHANGED);
            same[i] = !decoded.empty() && cv::norm(decoded, image, cv::NORM_INF) == 0 ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(same, std::vector<int>(same.size(), 1));
}

} // namespace
