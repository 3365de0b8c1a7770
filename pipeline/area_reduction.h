// Area reductions of a photo that stay on every core while OpenCV's own loops run elsewhere.
#pragma once

#include <opencv2/core.hpp>

// cv::resize by the area (INTER_AREA) from `from` into `to`, which has the target's size and type,
// with the same texels. A reduction of an 8- or 16-bit three-channel photo by factors that are not
// both whole runs on threads of its own: OpenCV runs a loop that starts while another of its loops
// runs anywhere in the process on its caller alone.
void reduceByArea(const cv::Mat& from, cv::Mat& to);
