#include "pipeline/image_conversions.h"

#include "app/logger.h"
#include "pipeline/area_reduction.h"
#include "pipeline/icc_transform.h"
#include "platform/huge_pages.h"
#include "platform/parallel_loop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kSixteenToEight = 1.0 / 257.0;
// Rows converted at a time by the streaming conversions.
constexpr int kBandRows = 64;

// Runs convert(rows, scratch) over bands of kBandRows rows on every core; the scratch image is
// one per worker.
template <class Convert>
void byBands(int rows, const Convert& convert) {
    morvanta::platform::parallelFor(
        cv::Range(0, (rows + kBandRows - 1) / kBandRows), [&](const cv::Range& bands) {
            cv::Mat scratch;
            for (int band = bands.start; band < bands.end; ++band) {
                convert(cv::Range(band * kBandRows, std::min(rows, (band + 1) * kBandRows)),
                        scratch);
            }
        });
}

QImage copyOf(const cv::Mat& image, QImage::Format format) {
    const QImage wrapped(image.data, image.cols, image.rows, static_cast<qsizetype>(image.step),
                         format);
    return wrapped.copy();
}

// An RGB image of `image`'s size, each band's rows written by fill(rows, target, scratch) on every
// core: the image is the one frame-sized write.
template <class Fill>
QImage rgbByBands(const cv::Mat& image, const Fill& fill) {
    QImage result(image.cols, image.rows, QImage::Format_RGB888);
    if (!result.isNull()) {
        cv::Mat rgb(image.rows, image.cols, CV_8UC3, result.bits(),
                    static_cast<std::size_t>(result.bytesPerLine()));
        byBands(image.rows, [&](const cv::Range& rows, cv::Mat& scratch) {
            cv::Mat target = rgb.rowRange(rows);
            fill(rows, target, scratch);
        });
    }
    return result;
}

} // namespace

cv::Mat toFloatRgba(const cv::Mat& bgr) {
    const double scale = bgr.depth() == CV_16U ? 1.0 / 65535.0 : 1.0 / 255.0;
    if (bgr.channels() != 3) {
        cv::Mat floats;
        bgr.convertTo(floats, CV_MAKETYPE(CV_32F, bgr.channels()), scale);
        cv::cvtColor(floats, floats, cv::COLOR_BGR2RGBA);
        return floats;
    }
    // Row by row on every core: no three-channel float copy of the frame beside the result, and
    // the one of a row stays in the core's cache until it is reordered.
    cv::Mat rgba = morvanta::platform::large_mat(bgr.size(), CV_32FC4);
    byBands(bgr.rows, [&](const cv::Range& rows, cv::Mat& floats) {
        for (int row = rows.start; row < rows.end; ++row) {
            bgr.row(row).convertTo(floats, CV_32FC3, scale);
            cv::Mat target = rgba.row(row);
            cv::cvtColor(floats, target, cv::COLOR_BGR2RGBA);
        }
    });
    return rgba;
}

cv::Mat fromFloatRgba(const cv::Mat& rgba, int depth) {
    const double scale = depth == CV_16U ? 65535.0 : 255.0;
    const int narrowed = CV_MAKETYPE(depth, 4);
    if (rgba.type() != CV_32FC4) {
        cv::Mat integers;
        rgba.convertTo(integers, narrowed, scale);
        cv::Mat bgr;
        cv::cvtColor(integers, bgr, cv::COLOR_RGBA2BGR);
        return bgr;
    }
    // Row by row on every core, narrowed before the channels are reordered: a view's frame is
    // converted after each change and Apply's before it is written, and the scratch of a row
    // stays in the core's cache.
    cv::Mat bgr = morvanta::platform::large_mat(rgba.size(), CV_MAKETYPE(depth, 3));
    byBands(rgba.rows, [&](const cv::Range& rows, cv::Mat& integers) {
        for (int row = rows.start; row < rows.end; ++row) {
            rgba.row(row).convertTo(integers, narrowed, scale);
            cv::Mat target = bgr.row(row);
            cv::cvtColor(integers, target, cv::COLOR_RGBA2BGR);
        }
    });
    return bgr;
}

QImage mat_to_qimage(const cv::Mat& image, float devicePixelRatio) {
    QImage result;
    switch (image.type()) {
    case CV_8UC1:
        result = copyOf(image, QImage::Format_Grayscale8);
        break;
    case CV_8UC3:
        // The swap makes the one copy.
        result = rgbByBands(image, [&](const cv::Range& rows, cv::Mat& target, cv::Mat&) {
            cv::cvtColor(image.rowRange(rows), target, cv::COLOR_BGR2RGB);
        });
        break;
    case CV_16UC3:
        // Each band is scaled to bytes in a worker's scratch, then swapped into the image.
        result = rgbByBands(image, [&](const cv::Range& rows, cv::Mat& target, cv::Mat& bytes) {
            image.rowRange(rows).convertTo(bytes, CV_8UC3, kSixteenToEight);
            cv::cvtColor(bytes, target, cv::COLOR_BGR2RGB);
        });
        break;
    case CV_8UC4:
        result = copyOf(image, QImage::Format_ARGB32);
        break;
    case CV_32FC4:
        result = rgbByBands(image, [&](const cv::Range& rows, cv::Mat& target, cv::Mat& bytes) {
            image.rowRange(rows).convertTo(bytes, CV_8UC4, 255.0);
            cv::cvtColor(bytes, target, cv::COLOR_RGBA2RGB);
        });
        break;
    default:
        Logger::instance().log("*ERROR*", "[Image Proc]",
                               "mat_to_qimage: unsupported cv::Mat type:", image.type());
        break;
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QImage displayImage(const cv::Mat& image, cmsHPROFILE from, cmsHPROFILE to,
                    float devicePixelRatio) {
    if (from == to) {
        // The transform would only copy: mat_to_qimage copies anyway.
        return image.empty() ? QImage() : mat_to_qimage(image, devicePixelRatio);
    }
    cv::Mat converted;
    if (!iccTransformParallel(image, from, converted, to) || converted.empty()) {
        return {};
    }
    return mat_to_qimage(converted, devicePixelRatio);
}

cv::Mat cropResizeCoverCrop(const cv::Mat& source, int width, int height) {
    if (source.empty()) {
        throw std::invalid_argument("cropResizeCoverCrop: empty source image");
    }
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("cropResizeCoverCrop: non\u2011positive target size");
    }
    const float scale = std::max(static_cast<float>(width) / static_cast<float>(source.cols),
                                 static_cast<float>(height) / static_cast<float>(source.rows));
    const int w = static_cast<int>(std::roundf(static_cast<float>(source.cols) * scale));
    const int h = static_cast<int>(std::roundf(static_cast<float>(source.rows) * scale));
    cv::Mat resized;
    if (scale < 1.0f) {
        // A thumbnail of the photo is made as it opens, beside the scopes' own reduction of it.
        resized.create(h, w, source.type());
        reduceByArea(source, resized);
    } else {
        cv::resize(source, resized, cv::Size(w, h), 0, 0, cv::INTER_LANCZOS4);
    }
    return resized(cv::Rect((w - width) / 2, (h - height) / 2, width, height)).clone();
}
