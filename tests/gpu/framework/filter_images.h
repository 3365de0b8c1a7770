// Host images for the filter tests: generated ramps and noise with values below 0 and above 1,
// upload and read-back, and the scalar forms of the device reads the filters are built on.
#pragma once

#include "gpu/opencl/texture_desc.h"

#include <array>
#include <memory>
#include <vector>

namespace morvanta {
struct TextureHolder;
} // namespace morvanta

namespace morvanta::test {

using Rgba = std::array<float, 4>;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    Image() = default;
    Image(int width, int height, Rgba fill = {0.0f, 0.0f, 0.0f, 0.0f});

    float& at(int x, int y, int c) {
        return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c];
    }
    float at(int x, int y, int c) const {
        return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c];
    }
    // Nearest read clamped to the edge.
    Rgba read(int x, int y) const;
    // tex2D_bilinear: the position moved a tenth of a texel towards the origin.
    Rgba bilinear(float x, float y) const;
    // sampled_color at a destination of width x height.
    Rgba sampled(int width, int height, int x, int y) const;

    // Channel c holds values from -0.5 to 1.5 along x and y, different per channel.
    static Image ramp(int width, int height);
    // Uniform noise in [-0.5, 1.5] per channel, repeatable by seed.
    static Image noise(int width, int height, unsigned seed);
};

// An rgba32float texture holding the image.
std::shared_ptr<TextureHolder> upload(const Image& image);
// An rgba16float texture of the image, which is left holding the values the texture holds.
std::shared_ptr<TextureHolder> upload_half(Image& image);
// Reads an rgba32float or rgba16float texture back; fails the test when the read fails.
Image download(const std::shared_ptr<TextureHolder>& texture);

// channel_bicubic: the B-spline read of a w x h plane, clamped to its edge.
float plane_bicubic(const std::vector<float>& plane, int w, int h, float x, float y);

// The largest absolute difference over all texels and channels (infinity for other sizes).
float max_difference(const Image& a, const Image& b);
// The variance of channel c.
double variance(const Image& image, int c);
// The value as an rgba16float texel holds it.
float to_half(float value);

} // namespace morvanta::test
