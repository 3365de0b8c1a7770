// The editor's one colour-profile conversion: rows split over plain threads, one Little CMS
// transform per thread, all or nothing. Any thread; the caller blocks until every chunk ended.
#pragma once

#include <lcms2.h>

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

// Converts a continuous CV_8UC3 / CV_16UC3 (BGR) or CV_32FC4 (RGBA, alpha copied from the
// source) image into the same type. From a grey profile a CV_8UC1 / CV_16UC1 image, and from a
// CMYK profile a CV_8UC4 / CV_16UC4 one (0 is no ink), become BGR of their depth. 16-bit and
// float images are converted at full precision, 8-bit ones within a step. Equal handles give a
// deep copy. A profile with a fault (`iccProfileFault`) is refused. False leaves `destination`
// unusable: empty after a failed chunk or a refused profile. The handles are borrowed.
bool iccTransformParallel(const cv::Mat& source, cmsHPROFILE from, cv::Mat& destination,
                          cmsHPROFILE to);

// The row ranges [begin, end) the rows are split into for that many hardware threads: at most
// one chunk per 16 rows, never more than the threads, at least one.
std::vector<std::pair<int, int>> iccChunkRows(int rows, unsigned hardwareThreads);

// Why an RGB profile cannot take part in a conversion, in words for the log ("its blue primary
// lies far outside the colour space"): a colorant that is not finite or far outside the
// connection space makes every colour of the image meaningless. Empty for a sound profile and
// for every other kind of profile.
std::string iccProfileFault(cmsHPROFILE profile);
