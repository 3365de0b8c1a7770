// JPEG encoding of written images through libjpeg, so that a replaced photo keeps how the original
// was stored: its chroma subsampling, progressive scans, JFIF density and comments. Any thread.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a JPEG was stored; the defaults are those of a new file (4:2:0, baseline, JFIF density
// 1:1 without unit, no comment).
struct JpegForm {
    // Luma samples per chroma sample, across and down: 2, 2 is 4:2:0, 2, 1 is 4:2:2, 1, 1 is 4:4:4.
    int lumaPerChromaX = 2;
    int lumaPerChromaY = 2;
    bool progressive = false;
    // The JFIF density: unit 0 (an aspect ratio only), 1 (per inch) or 2 (per centimetre).
    std::uint8_t densityUnit = 0;
    std::uint16_t densityX = 1;
    std::uint16_t densityY = 1;
    std::vector<std::string> comments; // the COM segments, in order
};

// The form of the JPEG in `data`, read from its markers up to the first scan; the defaults for
// anything else, or for what a damaged file does not say.
JpegForm readJpegForm(const unsigned char* data, std::size_t size);

// A continuous CV_8UC3 (B, G, R) or CV_8UC1 image at `quality` (1 to 100). A baseline image of a
// megapixel and more is encoded in bands on several cores, with a restart marker between bands
// (the pixels decode as from one encoder's file). False when it is of another kind or libjpeg
// refused it; `bytes` is then unchanged.
bool encodeJpeg(const cv::Mat& image, int quality, const JpegForm& form, std::vector<uchar>& bytes);
