// Conversions between the pipeline's pixel forms: the loader's BGR integers (CV_8UC3 / CV_16UC3),
// the engine's float RGBA (CV_32FC4, nominally 0..1) and QImage for display. Reentrant.
#pragma once

#include <QImage>

#include <lcms2.h>

#include <opencv2/core.hpp>

// Loader image → engine image (alpha 1). 16-bit sources scale by 1/65535, every other depth by
// 1/255. OpenCV throws for a source without 3 channels.
cv::Mat toFloatRgba(const cv::Mat& bgr);

// Engine image → BGR of `depth`: CV_8U ×255 or CV_16U ×65535, rounded and saturated.
cv::Mat fromFloatRgba(const cv::Mat& rgba, int depth = CV_8U);

// A deep copy of the matrix as a QImage at the given device pixel ratio (a render takes it from
// its snapshot); a null image (and one "*ERROR*" line) for a type it does not know.
QImage mat_to_qimage(const cv::Mat& image, float devicePixelRatio);

// The image (as iccTransformParallel takes it) converted between the profiles, as mat_to_qimage
// makes it; null when the conversion fails or the image is empty.
QImage displayImage(const cv::Mat& image, cmsHPROFILE from, cmsHPROFILE to, float devicePixelRatio);

// Scales the source until it covers width × height, then cuts the excess equally from both sides.
// Throws std::invalid_argument for an empty source or a non-positive target.
cv::Mat cropResizeCoverCrop(const cv::Mat& source, int width, int height);
