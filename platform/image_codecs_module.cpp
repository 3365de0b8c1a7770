// The image codecs' module: OpenCV's codecs behind the table the program looks up.
#include "platform/image_codecs_table.h"

#include <opencv2/imgcodecs.hpp>

namespace {

cv::Mat decode(const cv::Mat& encoded, int flags) {
    return cv::imdecode(encoded, flags);
}

bool encode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& encoded,
            const std::vector<int>& options) {
    return cv::imencode(extension, image, encoded, options);
}

bool haveReader(const std::string& path) {
    return cv::haveImageReader(path);
}

bool haveWriter(const std::string& extension) {
    return cv::haveImageWriter(extension);
}

const morvanta::platform::ImageCodecsTable kTable{morvanta::platform::kImageCodecsTableVersion,
                                                  decode, encode, haveReader, haveWriter};

} // namespace

extern "C" __attribute__((visibility("default"))) const morvanta::platform::ImageCodecsTable*
morvanta_image_codecs() {
    return &kTable;
}
