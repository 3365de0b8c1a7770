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

// A 3 x 2 RGBA PNG, 8 bits a channel: red, half-covered green, clear blue; then four greys.
constexpr unsigned char kGatePng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
    "\x00\x00\x00\x03\x00\x00\x00\x02\x08\x06\x00\x00\x00\x9d\x74\x66"
    "\x1a\x00\x00\x00\x1e\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\xf0"
    "\x1f\x08\x1b\x40\x14\x03\x97\x88\x9c\x86\x91\x8d\x5b\x40\x54\x4a"
    "\x5e\x05\x00\x69\x00\x07\x89\x8d\xeb\xe0\x4d\x00\x00\x00\x00\x49"
    "\x45\x4e\x44\xae\x42\x60\x82";

// The film's gates and damage pictures are such files: a start with one decodes it without the
// codecs' hundred libraries.
TEST(ImageCodecs, APlainRgbaPngDecodesUnchangedWithoutTheModule) {
    const bool loadedBefore = mapped("libmorvanta_image_codecs");
    const cv::Mat encoded(1, sizeof kGatePng - 1, CV_8UC1, const_cast<unsigned char*>(kGatePng));
    const cv::Mat decoded = morvanta::platform::imdecode(encoded, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC4);
    ASSERT_EQ(decoded.size(), cv::Size(3, 2));
    const cv::Vec4b bgra[2][3] = {{{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 0}},
                                  {{30, 20, 10, 40}, {70, 60, 50, 80}, {110, 100, 90, 120}}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(decoded.at<cv::Vec4b>(y, x), bgra[y][x]) << x << ", " << y;
        }
    }
    if (!loadedBefore) {
        EXPECT_FALSE(mapped("libmorvanta_image_codecs"));
    }
}

// Decoded unchanged, a PNG is the image encoded, whichever decoder takes it: libpng the 8-bit
// colour ones, OpenCV's the others and any it stops in.
TEST(ImageCodecs, APngDecodedUnchangedIsTheImageThatWasEncoded) {
    cv::Mat bgra(37, 53, CV_8UC4);
    cv::randu(bgra, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<cv::Mat> planes;
    cv::split(bgra, planes);
    const cv::Mat grey = planes[1];
    planes.pop_back();
    cv::Mat bgr;
    cv::merge(planes, bgr);
    const struct {
        const char* name;
        cv::Mat image;
        int compression;
    } rows[] = {
        {"BGRA", bgra, 9}, {"BGRA, stored", bgra, 0}, {"BGR", bgr, 3},
        {"grey", grey, 3}, {"16-bit", ramp16(), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uchar> png;
        ASSERT_TRUE(morvanta::platform::imencode(".png", row.image, png,
                                                 {cv::IMWRITE_PNG_COMPRESSION, row.compression}));
        const cv::Mat encoded(1, static_cast<int>(png.size()), CV_8UC1, png.data());
        const cv::Mat decoded = morvanta::platform::imdecode(encoded, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(decoded.type(), row.image.type());
        ASSERT_EQ(decoded.size(), row.image.size());
        EXPECT_EQ(cv::norm(decoded, row.image, cv::NORM_INF), 0);
        // Cut short, it gives nothing, as OpenCV's decoder does.
        const cv::Mat cut(1, static_cast<int>(png.size() / 2), CV_8UC1, png.data());
        EXPECT_TRUE(morvanta::platform::imdecode(cut, cv::IMREAD_UNCHANGED).empty());
    }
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
