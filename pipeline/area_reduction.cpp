#include "pipeline/area_reduction.h"

#include "platform/area_taps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Calls rows(first, last) over stripes of [0, count) on threads of their own and the caller's.
// Not on OpenCV's loop: OpenCV runs a loop that starts while another of its loops runs anywhere in
// the process on its caller alone, and as a photo opens the scopes reduce it at the same time.
template <class Rows>
void onThreadsOfTheirOwn(int count, const Rows& rows) {
    // Stripes of 32 rows at least: a thread costs about what a short row does.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int stripes = std::clamp(count / 32, 1, cores);
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(stripes));
    int done = count;
    for (int s = stripes - 1; s > 0; --s) {
        const int first = count * s / stripes;
        std::exception_ptr& failure = failures[static_cast<std::size_t>(s)];
        try {
            threads.emplace_back([&rows, &failure, first, done] {
                try {
                    rows(first, done);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break; // No thread to spare: the caller does the rest.
        }
        done = first;
    }
    try {
        rows(0, done);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// `from` reduced by the area into `to`, three channels of T: what cv::resize's INTER_AREA makes
// of a reduction by factors that are not both whole, texel for texel, on every core.
template <class T>
void reducedByArea(const cv::Mat& from, cv::Mat& to) {
    using morvanta::platform::AreaTap;
    const std::vector<AreaTap> across = morvanta::platform::area_taps(from.cols, to.cols);
    const std::vector<AreaTap> down = morvanta::platform::area_taps(from.rows, to.rows);
    const std::vector<std::size_t> rowStart = morvanta::platform::first_taps(down, to.rows);
    const int width = to.cols * 3;
    onThreadsOfTheirOwn(to.rows, [&](int first, int last) {
        std::vector<float> buf(static_cast<std::size_t>(width));
        std::vector<float> sum(static_cast<std::size_t>(width));
        for (int d = first; d < last; ++d) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (std::size_t k = rowStart[d]; k < rowStart[d + 1]; ++k) {
                const T* source = from.ptr<T>(down[k].from);
                std::fill(buf.begin(), buf.end(), 0.0f);
                for (const AreaTap& tap : across) {
                    const T* s = source + tap.from * 3;
                    float* b = buf.data() + tap.to * 3;
                    b[0] = b[0] + static_cast<float>(s[0]) * tap.share;
                    b[1] = b[1] + static_cast<float>(s[1]) * tap.share;
                    b[2] = b[2] + static_cast<float>(s[2]) * tap.share;
                }
                const float beta = down[k].share;
                for (int x = 0; x < width; ++x) {
                    sum[x] += beta * buf[x];
                }
            }
            T* target = to.ptr<T>(d);
            for (int x = 0; x < width; ++x) {
                target[x] = cv::saturate_cast<T>(sum[x]);
            }
        }
    });
}

} // namespace

void reduceByArea(const cv::Mat& from, cv::Mat& to) {
    const double scaleX = morvanta::platform::area_scale(from.cols, to.cols);
    const double scaleY = morvanta::platform::area_scale(from.rows, to.rows);
    const bool whole = std::abs(scaleX - cv::saturate_cast<int>(scaleX)) < DBL_EPSILON &&
                       std::abs(scaleY - cv::saturate_cast<int>(scaleY)) < DBL_EPSILON;
    const bool ours = (from.type() == CV_8UC3 || from.type() == CV_16UC3) && scaleX >= 1.0 &&
                      scaleY >= 1.0 && !whole && to.type() == from.type();
    if (!ours) {
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    } else if (from.depth() == CV_8U) {
        reducedByArea<uchar>(from, to);
    } else {
        reducedByArea<ushort>(from, to);
    }
}
