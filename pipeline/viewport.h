// The on-screen region the editor view asks the renderer for. A plain value.
#pragma once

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
