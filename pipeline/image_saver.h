// Writing a finished render to an image file. The image is encoded in memory and replaced
// through `utils::replace_file_safely` (a new temporary beside the target, synced, renamed over
// it; a link is followed and the file it names replaced), so a failure at any point leaves what
// was on disk. A temporary that a killed save left beside the target is removed by the next save
// of that target once its process has ended. Never throws.
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

// Runs on the encoded file before it is written (the metadata goes in here) and may rewrite it;
// false abandons the save. `target` is the path the bytes go to.
using FinishEncoded = std::function<bool(std::vector<uchar>& file, const std::string& target)>;

// `image` is the engine's CV_32FC4 RGBA. 16 bits per channel when `bitDepth` is 16 and the
// format holds them (TIFF, PNG), else 8; JPEG targets get `jpegQuality`. A raw path is never
// written: the image goes to "<stem>.jpg" beside it. True only when the target holds the image.
bool save_image(const cv::Mat& image, const std::string& path, int jpegQuality, int bitDepth,
                const FinishEncoded& finish = {});

// Encodes by the target's extension and replaces the target through a temporary file.
bool encodeAndWrite(const std::string& target, const cv::Mat& encoded,
                    const std::vector<int>& options, const FinishEncoded& finish = {});
