// Small image files made by the tests themselves, in a folder removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvanta::test {

// Gives each test a folder of its own on disk and made-up pixels to fill it with. SetUp creates
// the folder empty and TearDown deletes it with its contents. Encoded images go through the raw
// byte writer, and both writers return the full path that a loader or the reader takes. The ramp
// needs no folder and depends only on its arguments, so a test can build the same image again for
// comparison.
class ImageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name keep tests that run at the same time apart.
        m_root = std::filesystem::temp_directory_path() /
                 ("morvanta-images-" + std::to_string(getpid()) + "-" + info->name());
        // Clears what an earlier run with the same id and name may have left.
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::string at(const std::string& name) const { return (m_root / name).string(); }

    std::string write(const std::string& name, const cv::Mat& image,
                      const std::vector<int>& options = {}) const {
        std::vector<uchar> bytes;
        // The extension picks the encoder.
        EXPECT_TRUE(
            cv::imencode(std::filesystem::path(name).extension().string(), image, bytes, options));
        return writeBytes(name, std::string(bytes.begin(), bytes.end()));
    }

    std::string writeBytes(const std::string& name, const std::string& bytes) const {
        const std::string path = at(name);
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_root;
};

// A ramp over the whole range of the type, so a lost depth or swapped channel shows.
inline cv::Mat bgrRamp(int type, int width = 32, int height = 16) {
    cv::Mat image(height, width, type);
    const double top = CV_MAT_DEPTH(type) == CV_16U ? 65535.0 : 255.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Runs from 0 at the first pixel to the top value at the last, so the image needs at
            // least two pixels.
            const double v = top * (y * width + x) / (width * height - 1);
            // Blue rises, green falls and red stays at a third, 85 in 8 bits, so swapped channels
            // differ.
            cv::Scalar pixel(v, top - v, top / 3, top);
            if (CV_MAT_DEPTH(type) == CV_16U) {
                if (CV_MAT_CN(type) == 3) {
                    image.at<cv::Vec3w>(y, x) = cv::Vec3w(cv::saturate_cast<ushort>(pixel[0]),
                                                          cv::saturate_cast<ushort>(pixel[1]),
                                                          cv::saturate_cast<ushort>(pixel[2]));
                }
            } else if (CV_MAT_CN(type) == 3) {
                image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(pixel[0]),
                                                      cv::saturate_cast<uchar>(pixel[1]),
                                                      cv::saturate_cast<uchar>(pixel[2]));
            }
        }
    }
    return image;
}

} // namespace morvanta::test
