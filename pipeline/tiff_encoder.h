// TIFF encoding of written images: by default the file OpenCV's encoder makes (RGB samples, LZW
// with horizontal differencing, its rows per strip), with the strips compressed on every core;
// and the decoding of opened ones of that layout, the strips decompressed on every core.
// Strips are compressed independently of each other, so the bytes do not depend on how the rows
// were split. A replaced file keeps the original's compression, strips and resolution. Any
// thread; the caller blocks until every band has ended.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// How a TIFF was stored; the defaults are OpenCV's.
struct TiffOptions {
    std::uint16_t compression = 5;  // LZW
    std::uint16_t predictor = 2;    // horizontal differencing, for the codecs that take one
    std::uint32_t rowsPerStrip = 0; // 0: as OpenCV chooses
    bool resolution = false;        // whether the three fields below are written
    float xResolution = 0;
    float yResolution = 0;
    std::uint16_t resolutionUnit = 2; // inch
};

// The options of the first image of the TIFF in `data`: its compression where it is a lossless
// one that libtiff here writes (none, LZW, Deflate, PackBits, LZMA, Zstandard), its predictor,
// rows per strip and resolution; the defaults for anything else, or when it is not a TIFF.
TiffOptions readTiffOptions(const unsigned char* data, std::size_t size);

// A continuous CV_8UC3 or CV_16UC3 image in B, G, R order. False when it is of another kind or
// libtiff refused it; `bytes` is then undefined.
bool encodeTiff(const cv::Mat& bgr, std::vector<uchar>& bytes, const TiffOptions& options = {});

// The first image of a TIFF of the layout encodeTiff writes (RGB samples of 8 or 16 bits,
// interleaved, in strips from the top left, with a codec libtiff here has), as OpenCV's decoder
// gives it: a continuous CV_8UC3 or CV_16UC3 in B, G, R order, 16-bit samples only with
// `sixteenBits`. False for any other layout, for a file of a few strips, or when a strip does
// not decode; the caller then decodes it the usual way.
bool decodeTiff(const unsigned char* data, std::size_t size, bool sixteenBits, cv::Mat& bgr);

// The rows of one strip for that many bytes per row, as OpenCV's encoder chooses them: as many as
// fit 8 KiB, at least one and at most the height.
int tiffRowsPerStrip(std::size_t bytesPerRow, int height);
