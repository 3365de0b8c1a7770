// The picture the glow tests share: 540 x 360 black, opaque, with a 20 x 20 white square whose
// top-left corner is at (260, 170).
#pragma once

#include "gpu/framework/view_port_holder.h"
#include "tests/gpu/framework/filter_images.h"

#include <memory>

namespace morvanta::test {

inline constexpr int kSceneWidth = 540;
inline constexpr int kSceneHeight = 360;
inline constexpr int kSquareLeft = 260;
inline constexpr int kSquareTop = 170;
inline constexpr int kSquareSide = 20;

inline Image glow_scene(float alpha = 1.0f) {
    Image image(kSceneWidth, kSceneHeight, {0.0f, 0.0f, 0.0f, alpha});
    for (int y = kSquareTop; y < kSquareTop + kSquareSide; ++y) {
        for (int x = kSquareLeft; x < kSquareLeft + kSquareSide; ++x) {
            for (int c = 0; c < 3; ++c) {
                image.at(x, y, c) = 1.0f;
            }
        }
    }
    return image;
}

// Rows [y0, y1) of an image.
inline Image rows_of(const Image& image, int y0, int y1) {
    Image part(image.width, y1 - y0);
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                part.at(x, y - y0, c) = image.at(x, y, c);
            }
        }
    }
    return part;
}

// A 1000 x 2000 tile at one texel per frame pixel of a 6000 x 4000 frame: taller than wide in a
// wider frame. The glows work on it at the frame's scale, 270 x 540.
inline std::shared_ptr<ViewPortHolder> portrait_tile_of_a_wide_frame() {
    return std::make_shared<ViewPortHolder>(
        ViewPortHolder::Pair{0.5f, 0.25f}, ViewPortHolder::Pair{1000.0f / 6000.0f, 0.5f},
        ViewPortHolder::Pair{1000.0f, 2000.0f}, ViewPortHolder::Pair{6000.0f, 4000.0f});
}

} // namespace morvanta::test
