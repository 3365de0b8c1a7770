// What the image codecs' module hands the program (image_codecs.h): its functions, by the
// version of this table.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace morvanta::platform {

inline constexpr int kImageCodecsTableVersion = 1;

struct ImageCodecsTable {
    int version = kImageCodecsTableVersion;
    cv::Mat (*decode)(const cv::Mat& encoded, int flags) = nullptr;
    bool (*encode)(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded,
                   const std::vector<int>& options) = nullptr;
    bool (*have_reader)(const std::string& path) = nullptr;
    bool (*have_writer)(const std::string& extension) = nullptr;
};

// The module's one exported name.
inline constexpr const char* kImageCodecsEntry = "morvanta_image_codecs";

} // namespace morvanta::platform
