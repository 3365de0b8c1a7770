/*
 * Applies the crop settings to an OpenCV image. applyAllTransforms validates the settings and runs
 * rotation, perspective and crop, each on the result of the one before, so later fractions refer
 * to the already changed frame. Steps with nothing to do hand back the same cv::Mat header, which
 * shares pixels with the source; a caller that writes into the result must clone it first.
 */
#include "pipeline/geometry.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

int toInterpolationFlag(int choice) {
    switch (choice) {
    case 0:
        return cv::INTER_NEAREST;
    case 2:
        return cv::INTER_CUBIC;
    case 3:
        return cv::INTER_LANCZOS4;
    default:
        return cv::INTER_LINEAR;
    }
}

void checkImageArgument(const cv::Mat& image, const char* function) {
    if (image.empty()) {
        throw std::invalid_argument(std::string("Image is empty in ") + function);
    }
    // A matrix with more than two dimensions is not empty but reports -1 for both sides, so it is
    // caught here.
    if (image.cols <= 0 || image.rows <= 0) {
        throw std::invalid_argument(std::string("Image has invalid dimensions in ") + function);
    }
}

cv::Rect cropRectFromParams(const CropParams& params, cv::Size size) {
    if (!params.isValid()) {
        throw std::invalid_argument("Invalid crop parameters");
    }
    const int width = size.width;
    const int height = size.height;
    // Position and size are rounded separately, so together they can overshoot the image by a
    // pixel. On a width of 101, x = 0.5 and width = 0.5 both round from 50.5 to 51, and 51 + 51 is
    // 102; the clamp below cuts w to 50.
    int x = static_cast<int>(std::round(params.x * width));
    int y = static_cast<int>(std::round(params.y * height));
    int w = static_cast<int>(std::round(width * params.width));
    int h = static_cast<int>(std::round(height * params.height));
    // The position is clamped first because the limits for the size depend on it. Keeping x at or
    // below width - 1 leaves room for at least one pixel; x = 0.999 on a width of 100 rounds to
    // 100 and becomes 99. The size passed in must be at least 1 each way.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    w = std::clamp(w, 1, width - x);
    h = std::clamp(h, 1, height - y);
    return {x, y, w, h};
}

cv::Mat rotateImage(const cv::Mat& source, double angle, bool expand, int interpolation) {
    checkImageArgument(source, "rotateImage");
    // Such a small turn would only resample the image, so the source itself is returned, sharing
    // its pixels.
    if (std::abs(angle) < 1e-6) {
        return source;
    }
    // Brings the angle into -180 to 180 without changing the turn: 270 becomes -90.
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle < -180.0) {
        angle += 360.0;
    }
    const cv::Point2f centre(static_cast<float>(source.cols) * 0.5f,
                             static_cast<float>(source.rows) * 0.5f);
    cv::Mat matrix = cv::getRotationMatrix2D(centre, angle, 1.0);
    cv::Size output = source.size();
    if (expand) {
        // Only the width and height of this box are used. RotatedRect counts its angle in the
        // other direction than the rotation matrix, but the size of the box is the same for both.
        const cv::Rect2f box = cv::RotatedRect(cv::Point2f(0.0f, 0.0f),
                                               cv::Size2f(static_cast<float>(source.cols),
                                                          static_cast<float>(source.rows)),
                                               static_cast<float>(angle))
                                   .boundingRect2f();
        // Moves the centre of the image to the centre of the larger canvas; without it the corners
        // would be cut off. A 400 x 300 image turned by 90 degrees has a 300 x 400 box, so the
        // shift is 150 - 200 = -50 across and 200 - 150 = +50 down, and the old centre (200, 150)
        // lands on (150, 200).
        matrix.at<double>(0, 2) += box.width / 2.0 - centre.x;
        matrix.at<double>(1, 2) += box.height / 2.0 - centre.y;
        output = cv::Size(static_cast<int>(std::lround(box.width)),
                          static_cast<int>(std::lround(box.height)));
    }
    cv::Mat result;
    cv::warpAffine(source, result, matrix, output, toInterpolationFlag(interpolation),
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return result;
}

cv::Mat applyPerspective(const cv::Mat& source, const PerspectiveParams& params,
                         int interpolation) {
    checkImageArgument(source, "applyPerspective");
    // A disabled correction, or one without exactly four corners, returns the source unchanged;
    // isValid is asked only after that.
    if (!params.enabled || params.corners.size() != 4) {
        return source;
    }
    if (!params.isValid()) {
        throw std::invalid_argument("Invalid perspective parameters");
    }
    // Corners are fractions between the first and the last pixel, hence the side minus one: on a
    // width of 401, 0.25 is pixel 100 and 1.0 is pixel 400.
    const float right = static_cast<float>(source.cols - 1);
    const float bottom = static_cast<float>(source.rows - 1);
    std::vector<cv::Point2f> from;
    for (const CropPoint& corner : params.corners) {
        from.emplace_back(static_cast<float>(corner.x) * right,
                          static_cast<float>(corner.y) * bottom);
    }
    // Points are paired by index, so the corners must be given as top left, top right, bottom
    // right, bottom left. Another order would mirror, turn or twist the picture.
    const std::vector<cv::Point2f> to = {
        {0.0f, 0.0f}, {right, 0.0f}, {right, bottom}, {0.0f, bottom}};
    // Method 0 fits all the points directly; the threshold, iteration count and confidence after
    // it matter only to the robust methods.
    const cv::Mat homography = cv::findHomography(from, to, 0, 3.0, cv::noArray(), 2000, 0.995);
    // Corners that do not span a proper quadrilateral, for example all on one line, may give no
    // matrix.
    if (homography.empty()) {
        throw std::runtime_error("Failed to compute homography matrix");
    }
    cv::Mat result;
    // The output keeps the source's size, so the chosen area is stretched to fill it whatever its
    // own proportions.
    cv::warpPerspective(source, result, homography, source.size(),
                        toInterpolationFlag(interpolation), cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return result;
}

cv::Mat applyAllTransforms(const cv::Mat& source, const CropSettings& settings, bool apply_crop) {
    checkImageArgument(source, "applyAllTransforms");
    if (!settings.isValid()) {
        throw std::invalid_argument("Invalid crop settings");
    }
    cv::Mat result = source;
    if (std::abs(settings.angle) > 1e-6) {
        result = rotateImage(result, settings.angle, settings.fitRotation, settings.interpolation);
    }
    if (settings.perspective.enabled) {
        result = applyPerspective(result, settings.perspective, settings.interpolation);
    }
    // The rectangle is measured on the current result, so after an expanding rotation its
    // fractions refer to the larger canvas. The clone gives the crop its own memory; a plain view
    // would keep the whole uncropped image alive.
    if (apply_crop && !settings.rect.isIdentity()) {
        result = result(cropRectFromParams(settings.rect, result.size())).clone();
    }
    return result;
}
