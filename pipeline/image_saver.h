// Writing a finished render to an image file. The image is encoded in memory and replaced
// through `utils::replace_file_safely` (a new temporary beside the target, synced, renamed over
// it; a link is followed and the file it names replaced), so a failure at any point leaves what
// was on disk. A temporary that a killed save left beside the target is removed by the next save
// of that target once its process has ended. Never throws.
#pragma once

#include "pipeline/jpeg_encoder.h"
#include "pipeline/tiff_encoder.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What a file keeps of the one it replaces besides its Exif, IPTC and XMP: how the pixels were
// stored and the fields of its format that the metadata library does not carry. Only the part of
// the target's format is used; the defaults are those of a new file.
struct StoredForm {
    JpegForm jpeg;
    // The original PNG's pHYs and text chunks, whole (length, type, data, CRC), but those that
    // carry Exif, IPTC or XMP, which are written from the metadata.
    std::vector<std::vector<uchar>> pngChunks;
    TiffOptions tiff;
};

// The form of the JPEG, PNG or TIFF in `data`; the defaults for anything else.
StoredForm readStoredForm(const unsigned char* data, std::size_t size);

// Runs on the encoded file before it is written (the metadata goes in here) and may rewrite it;
// false abandons the save. `target` is the path the bytes go to.
using FinishEncoded = std::function<bool(std::vector<uchar>& file, const std::string& target)>;

// `image` is the engine's CV_32FC4 RGBA. 16 bits per channel when `bitDepth` is 16 and the
// format holds them (TIFF, PNG), else 8; JPEG targets get `jpegQuality`. A raw path is never
// written: the image goes to "<stem>.jpg" beside it. The file is stored in `form` (the
// original's). True only when the target holds the image; when the disk refused it, `cause`
// (when given) gets why in words for the user (`utils::write_failure_cause`), else stays empty.
bool save_image(const cv::Mat& image, const std::string& path, int jpegQuality, int bitDepth,
                const FinishEncoded& finish = {}, const StoredForm& form = {},
                std::string* cause = nullptr);

// Encodes by the target's extension and replaces the target (the file a link names) through a
// temporary file. JPEG and TIFF are written by the program's own encoders when `options` holds no
// more than the JPEG quality. `cause` as for save_image.
bool encodeAndWrite(const std::string& path, const cv::Mat& encoded,
                    const std::vector<int>& options, const FinishEncoded& finish = {},
                    const StoredForm& form = {}, std::string* cause = nullptr);
