// The document's geometry on the CPU: straightening rotation, perspective correction and the
// crop, in that order. Pure functions; failures are exceptions for the caller's step to log.
#pragma once

#include "app/crop_settings.h"

#include <opencv2/core.hpp>

// The interpolation choice (0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos) as an OpenCV flag;
// anything else is bilinear.
int toInterpolationFlag(int choice);

// Throws std::invalid_argument for an empty image or one without positive sides.
void checkImageArgument(const cv::Mat& image, const char* function);

// Pixels of the crop rectangle on an image of `size`, at least one pixel each way.
cv::Rect cropRectFromParams(const CropParams& params, cv::Size size);

// Turns the image by `angle` degrees (counter-clockwise); `expand` grows the canvas to the turned
// frame's bounding box. Uncovered pixels are 0.
cv::Mat rotateImage(const cv::Mat& source, double angle, bool expand, int interpolation);

// Maps the quadrilateral of the four corners onto the whole frame.
cv::Mat applyPerspective(const cv::Mat& source, const PerspectiveParams& params, int interpolation);

// Rotation, then perspective, then (when `apply_crop`) the crop of the result. The result may
// share the source's pixels when nothing applied.
cv::Mat applyAllTransforms(const cv::Mat& source, const CropSettings& settings, bool apply_crop);
