/*
 * Keeps RGBA float images in ordinary memory, moves them to and from GPU textures, and computes
 * sampling results and statistics on the CPU. An image is made by a fill, a ramp or seeded noise,
 * goes to the device through one of the uploads, and a texture comes back through download as the
 * same type, ready for comparison. Texels lie row by row with four interleaved floats each, and
 * reads outside an image or plane repeat its nearest edge.
 */
#include "tests/gpu/framework/filter_images.h"

#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace morvanta::test {

Image::Image(int width, int height, Rgba fill)
    : width(width)
    , height(height)
    , rgba(static_cast<std::size_t>(width) * height * 4) {
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = fill[i % 4];
    }
}

// Clamping makes x = -1 read column 0 and x = width read the last column. The image must be at
// least one texel wide and high, because std::clamp needs its lower bound not to exceed the upper.
Rgba Image::read(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return {at(x, y, 0), at(x, y, 1), at(x, y, 2), at(x, y, 3)};
}

Rgba Image::bilinear(float x, float y) const {
    x -= 0.1f;
    y -= 0.1f;
    // Floor, unlike a plain cast to int, rounds negative coordinates down: -0.3 gives index -1 and
    // fraction 0.7, so the fractions stay non-negative.
    const float u = std::floor(x);
    const float v = std::floor(y);
    const float px = x - u;
    const float py = y - v;
    const int i = static_cast<int>(u);
    const int j = static_cast<int>(v);
    const Rgba q11 = read(i, j), q21 = read(i + 1, j), q12 = read(i, j + 1),
               q22 = read(i + 1, j + 1);
    Rgba r{};
    for (int c = 0; c < 4; ++c) {
        // Blends along x in both rows first, then between the rows by py. With 1 and 3 as
        // neighbours and px = 0.25, c1 is 1.5.
        const float c1 = q11[c] + (q21[c] - q11[c]) * px;
        const float c2 = q12[c] + (q22[c] - q12[c]) * px;
        r[c] = c1 + (c2 - c1) * py;
    }
    return r;
}

// Gives the value for texel (x, y) of a w by h target. Equal sizes return the stored texel with no
// interpolation; otherwise the first and last target texels map to the first and last source
// coordinates. With w = 3 and width = 5, x = 1 becomes 2.0 before it is passed to bilinear.
Rgba Image::sampled(int w, int h, int x, int y) const {
    if (w == width && h == height) {
        return read(x, y);
    }
    // A target one texel wide would divide zero by zero, so it takes the middle of the source
    // instead.
    const float sx = w > 1 ? static_cast<float>(x) / static_cast<float>(w - 1) : 0.5f;
    const float sy = h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.5f;
    return bilinear(sx * static_cast<float>(width - 1), sy * static_cast<float>(height - 1));
}

Image Image::ramp(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = width > 1 ? static_cast<float>(x) / (width - 1) : 0.0f;
            const float v = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
            // Each channel varies differently, so swapped axes or channels show up, and the
            // colours leave [0, 1] so that clamping does too. The first texel is (-0.5, 1.5, -0.5,
            // 0.25) and the last (1.5, -0.5, 1.5, 0.75).
            image.at(x, y, 0) = -0.5f + 2.0f * u;
            image.at(x, y, 1) = 1.5f - 2.0f * v;
            image.at(x, y, 2) = -0.5f + u + v;
            image.at(x, y, 3) = 0.25f + 0.5f * u * v;
        }
    }
    return image;
}

Image Image::noise(int width, int height, unsigned seed) {
    Image image(width, height);
    // The same seed repeats the same image within one standard library; the distribution's exact
    // output may differ between libraries.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    for (float& v : image.rgba) {
        v = value(generator);
    }
    return image;
}

std::shared_ptr<TextureHolder> upload(const Image& image) {
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(image.width);
    desc.height = static_cast<std::size_t>(image.height);
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    return TextureHolder::Make(queue(), desc, image.rgba.data());
}

// Also rounds the caller's image in place, so that it holds exactly the values sent to the
// texture: 0.1 becomes about 0.09998. Keep a copy beforehand if the unrounded values are still
// needed.
std::shared_ptr<TextureHolder> upload_half(Image& image) {
    std::vector<_Float16> halves(image.rgba.begin(), image.rgba.end());
    std::transform(halves.begin(), halves.end(), image.rgba.begin(),
                   [](_Float16 h) { return static_cast<float>(h); });
    TextureDesc desc;
    desc.width = static_cast<std::size_t>(image.width);
    desc.height = static_cast<std::size_t>(image.height);
    desc.pixel_format = TextureDesc::PixelFormat::rgba16float;
    return TextureHolder::Make(queue(), desc, halves.data());
}

// Takes its size from the texture and treats every format other than rgba32float as half floats. A
// failed read is recorded as a test failure, yet the caller still receives an image.
Image download(const std::shared_ptr<TextureHolder>& texture) {
    Image image(static_cast<int>(texture->get_width()), static_cast<int>(texture->get_height()));
    if (texture->get_pixel_format() == TextureDesc::PixelFormat::rgba32float) {
        const Error error =
            texture->get_contents(image.rgba.data(), image.rgba.size() * sizeof(float));
        EXPECT_EQ(error.code.value(), 0) << error.message();
        return image;
    }
    std::vector<_Float16> halves(image.rgba.size());
    const Error error = texture->get_contents(halves.data(), halves.size() * sizeof(_Float16));
    EXPECT_EQ(error.code.value(), 0) << error.message();
    std::transform(halves.begin(), halves.end(), image.rgba.begin(),
                   [](_Float16 h) { return static_cast<float>(h); });
    return image;
}

float plane_bicubic(const std::vector<float>& plane, int w, int h, float x, float y) {
    auto read = [&](int i, int j) {
        return plane[static_cast<std::size_t>(std::clamp(j, 0, h - 1)) * w +
                     std::clamp(i, 0, w - 1)];
    };
    // Cubic B-spline weights, which sum to 1 for every t. At t = 0 they are 1/6, 4/6, 1/6 and 0,
    // so the result is smoothed and does not pass through the samples.
    auto cubic = [](float t, float c0, float c1, float c2, float c3) {
        const float w0 = (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f);
        const float w1 = (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f);
        const float w2 = (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f);
        const float w3 = (1.0f / 6.0f) * (t * t * t);
        return c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3;
    };
    x -= 0.1f;
    y -= 0.1f;
    const int px = static_cast<int>(std::floor(x));
    const int py = static_cast<int>(std::floor(y));
    const float fx = x - std::floor(x);
    const float fy = y - std::floor(y);
    float rows[4];
    // Four rows are filtered along x, from one above py to two below, and the four results are
    // then filtered along y.
    for (int j = -1; j <= 2; ++j) {
        rows[j + 1] = cubic(fx, read(px - 1, py + j), read(px, py + j), read(px + 1, py + j),
                            read(px + 2, py + j));
    }
    return cubic(fy, rows[0], rows[1], rows[2], rows[3]);
}

float max_difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) {
        return std::numeric_limits<float>::infinity();
    }
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        const float d = std::fabs(a.rgba[i] - b.rgba[i]);
        // The negated test lets NaN in, since every comparison with NaN is false. It is then
        // stored as infinity, so a later finite difference cannot replace it.
        if (!(d <= worst)) {
            worst = std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
        }
    }
    return worst;
}

// Mean of the squares minus the square of the mean, divided by n and not n - 1: the values 1 and 3
// give 5 - 4 = 1. Sums are kept in double to limit rounding loss in that subtraction.
double variance(const Image& image, int c) {
    double sum = 0.0, squares = 0.0;
    const double n = static_cast<double>(image.width) * image.height;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            sum += image.at(x, y, c);
            squares += static_cast<double>(image.at(x, y, c)) * image.at(x, y, c);
        }
    }
    const double mean = sum / n;
    return squares / n - mean * mean;
}

// Rounds through the same conversion as upload_half, so an expected value can be matched to what a
// half texture stores.
float to_half(float value) {
    return static_cast<float>(static_cast<_Float16>(value));
}

} // namespace morvanta::test
