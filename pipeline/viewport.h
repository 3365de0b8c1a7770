// The on-screen region the editor view asks the renderer for. A plain value.
#pragma once

#include <opencv2/core.hpp>

struct Viewport {
    int image_width = 0;
    int image_height = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float norm_x = 0.0f;
    float norm_y = 0.0f;
    float norm_width = 0.0f;
    float norm_height = 0.0f;
    int target_width = 0;
    int target_height = 0;
    // Device pixels per image pixel.
    float scale = 0.0f;

    bool isValid() const { return target_width > 0 && target_height > 0; }
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

// Photo texels the view's engine is given on each side beyond those it shows, as far as the
// photo goes (fewer engine texels in a reduced view), so that the stages reading around a texel
// find the neighbours Apply's whole frame gives them. The gate moves the picture into its opening
// by about a fifth of a per cent of the frame's width (11 texels on a 6000 texel wide photo), and
// the grain softens over up to 9; the glows reach hundreds on a large photo, past any margin the
// slider can pay for, and meet the view's edge softly. This covers the gate on photos up to about
// 10000 texels wide for 8 % more texels at 100 % (the whole photo at fit gets none), but for the
// neighbouring frames above and below its opening: they show the picture a gate's height away,
// which no margin reaches, so a view there shows the fill of what it was not given.
constexpr int kViewMargin = 24;

// What the view's engine renders for a viewport: the shown texels (reduced by an area average
// when the view is not enlarged, otherwise the photo's own) with what up to `margin` photo texels
// around them make, each at the scale the shown ones have, and the part of the frame that covers.
struct ViewArea {
    cv::Mat image;
    // The viewport's texels within `image`: what is shown once the chain has run.
    cv::Rect shown;
    // The photo's texels `image` is made of.
    cv::Rect source;
    // Normalised x, y, width, height of `image` in the frame, and its size in device pixels.
    float region[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float target[2] = {0.0f, 0.0f};
};

// Empty when the viewport lies outside `photo`. A viewport of the whole photo gets no margin.
ViewArea viewArea(const cv::Mat& photo, const Viewport& viewport, int margin = kViewMargin);
