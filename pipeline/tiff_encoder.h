// TIFF encoding of written images: the file OpenCV's encoder makes (RGB samples, LZW with
// horizontal differencing, its rows per strip), with the strips compressed on every core. Strips
// are compressed independently of each other, so the bytes do not depend on how the rows were
// split. Any thread; the caller blocks until every band has ended.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// A continuous CV_8UC3 or CV_16UC3 image in B, G, R order. False when it is of another kind or
// libtiff refused it; `bytes` is then undefined.
bool encodeTiff(const cv::Mat& bgr, std::vector<uchar>& bytes);

// The rows of one strip for that many bytes per row, as OpenCV's encoder chooses them: as many as
// fit 8 KiB, at least one and at most the height.
int tiffRowsPerStrip(std::size_t bytesPerRow, int height);
