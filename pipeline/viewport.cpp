#include "pipeline/viewport.h"

#include "pipeline/area_reduction.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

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
