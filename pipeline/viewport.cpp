#include "pipeline/viewport.h"

#include "platform/area_taps.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Along one axis: the photo's texels before, inside and after the shown ones, and the engine's.
struct Bands {
    std::array<int, 4> source{};
    std::array<int, 4> engine{};
};

// `room` photo texels lie before the shown ones and `after` past them; a shown photo texel makes
// `perTexel` engine texels (one when enlarged: the engine has the photo's own). The margin is in
// photo texels, as the stages' reach is, so a reduced view gets that many less engine texels.
Bands bands(int start, int length, int room, int after, int shown, int margin) {
    const double perTexel = static_cast<double>(shown) / length;
    const int engineMargin = static_cast<int>(std::ceil(margin * std::min(perTexel, 1.0) - 1e-6));
    const auto side = [&](int available, int& source, int& engine) {
        const int wanted = static_cast<int>(std::ceil(engineMargin / perTexel - 1e-6));
        source = std::min(available, wanted);
        engine = source == wanted ? engineMargin : static_cast<int>(std::floor(source * perTexel));
        if (engine == 0) {
            source = 0;
        }
    };
    int before = 0;
    int beforeEngine = 0;
    int past = 0;
    int pastEngine = 0;
    side(room, before, beforeEngine);
    side(after, past, pastEngine);
    Bands b;
    b.source = {start - before, start, start + length, start + length + past};
    b.engine = {0, beforeEngine, beforeEngine + shown, beforeEngine + shown + pastEngine};
    return b;
}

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

// cv::resize by the area into `to`'s size, on every core whatever else runs where it can.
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

} // namespace

ViewArea viewArea(const cv::Mat& photo, const Viewport& v, int margin) {
    if (!v.isValid() || v.x < 0 || v.y < 0 || v.width <= 0 || v.height <= 0 ||
        v.x + v.width > photo.cols || v.y + v.height > photo.rows) {
        return {};
    }
    const bool reduced = v.scale <= 1.0f;
    const cv::Size shown =
        reduced ? cv::Size(v.target_width, v.target_height) : cv::Size(v.width, v.height);
    const Bands across = bands(v.x, v.width, v.x, photo.cols - v.x - v.width, shown.width, margin);
    const Bands down = bands(v.y, v.height, v.y, photo.rows - v.y - v.height, shown.height, margin);
    ViewArea area;
    area.source = cv::Rect(cv::Point(across.source[0], down.source[0]),
                           cv::Point(across.source[3], down.source[3]));
    area.shown = cv::Rect(cv::Point(across.engine[1], down.engine[1]),
                          cv::Point(across.engine[2], down.engine[2]));
    const cv::Size size(across.engine[3], down.engine[3]);
    if (reduced) {
        // Each band is averaged on its own, so the shown texels are those of the shown area
        // alone, whatever the margin.
        area.image.create(size, photo.type());
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const cv::Rect from(cv::Point(across.source[column], down.source[row]),
                                    cv::Point(across.source[column + 1], down.source[row + 1]));
                const cv::Rect to(cv::Point(across.engine[column], down.engine[row]),
                                  cv::Point(across.engine[column + 1], down.engine[row + 1]));
                if (to.empty()) {
                    continue;
                }
                // Averaged over each target texel: grain is judged on this view, and a
                // sampling filter would turn fine detail into coarser false patterns.
                cv::Mat band = area.image(to);
                reduceByArea(photo(from), band);
            }
        }
    } else {
        area.image = photo(area.source).clone();
    }
    // An engine texel covers as much of the frame as a shown one does.
    const float texelX = v.norm_width / static_cast<float>(shown.width);
    const float texelY = v.norm_height / static_cast<float>(shown.height);
    area.region[0] = v.norm_x - texelX * static_cast<float>(area.shown.x);
    area.region[1] = v.norm_y - texelY * static_cast<float>(area.shown.y);
    area.region[2] = texelX * static_cast<float>(size.width);
    area.region[3] = texelY * static_cast<float>(size.height);
    area.target[0] = static_cast<float>(v.target_width) * static_cast<float>(size.width) /
                     static_cast<float>(shown.width);
    area.target[1] = static_cast<float>(v.target_height) * static_cast<float>(size.height) /
                     static_cast<float>(shown.height);
    return area;
}
