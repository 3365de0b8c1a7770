// The sampling functions, the sampled_color family and the pass kernel on the device, against a
// scalar reference on small ramps with values below 0 and above 1.
#include "tests/gpu/kernels/device_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace morvanta::test {
namespace {

using Rgba = std::array<float, 4>;

// The build error is checked on every call, so each test that uses the device reports it for
// itself. EXPECT is used because ASSERT cannot return from a function with a result.
const DeviceProgram& program() {
    const DeviceProgram& p = DeviceProgram::get();
    EXPECT_EQ(p.error(), "");
    return p;
}

// Four floats per texel, row after row, so rgba must hold width * height * 4 values. Both sizes
// must be at least 1, since std::clamp needs its lower bound not above its upper one.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    // Nearest read clamped to the edge.
    Rgba at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Linear read at normalised coordinates with mirrored-repeat addressing.
    Rgba mirrored_linear(float s, float t) const {
        auto axis = [](float c, int size, int& i0, int& i1, float& a) {
            // This folds the coordinate with period 2: 1.2 gives |1.2 - 2| = 0.8 and -0.2 gives
            // 0.2.
            const float mirrored = std::fabs(c - 2.0f * std::rint(0.5f * c));
            // Texel centres lie at half steps, hence the 0.5. For size 7, coordinate 0 gives u =
            // -0.5, and both indices clamp to texel 0; coordinate 1 gives 6.5, and both end at
            // texel 6. The weight then has no effect, because both reads are the same texel.
            const float u = mirrored * size - 0.5f;
            i0 = std::max(static_cast<int>(std::floor(u)), 0);
            i1 = std::min(static_cast<int>(std::floor(u)) + 1, size - 1);
            a = u - std::floor(u);
        };
        int x0, x1, y0, y1;
        float a, b;
        axis(s, width, x0, x1, a);
        axis(t, height, y0, y1, b);
        Rgba r{};
        for (int k = 0; k < 4; ++k) {
            r[k] = (1 - a) * (1 - b) * at(x0, y0)[k] + a * (1 - b) * at(x1, y0)[k] +
                   (1 - a) * b * at(x0, y1)[k] + a * b * at(x1, y1)[k];
        }
        return r;
    }
};

// Values from -0.5 to 1.5 and a curved channel, so that the filters differ.
Image ramp(int width, int height) {
    // Away from the edges the linear and cubic filters agree on the first three channels, which
    // are linear along x and along y. The sine in alpha is what tells them apart.
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lower limit of 1 keeps a single column or row from dividing 0 by 0; its
            // coordinate is then 0.
            const float u = static_cast<float>(x) / std::max(width - 1, 1);
            const float v = static_cast<float>(y) / std::max(height - 1, 1);
            image.rgba.insert(image.rgba.end(),
                              {-0.5f + 2.0f * u, 1.5f - 2.0f * v, 4.0f * (u - 0.5f) * (v - 0.3f),
                               std::sin(3.0f * u + 5.0f * v)});
        }
    }
    return image;
}

Image constant(int width, int height, Rgba value) {
    Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), value.begin(), value.end());
    }
    return image;
}

Rgba mix(const Rgba& a, const Rgba& b, float t) {
    Rgba r{};
    for (int k = 0; k < 4; ++k) {
        r[k] = a[k] + (b[k] - a[k]) * t;
    }
    return r;
}

// These are the uniform cubic B-spline weights, which add up to 1 for any t, so a constant stays
// constant. At t = 0 they are 1/6, 4/6, 1/6 and 0, so even a sample right on a texel is smoothed
// with its neighbours.
Rgba cubic(float t, const Rgba& c0, const Rgba& c1, const Rgba& c2, const Rgba& c3) {
    const float w0 = (1 - t) * (1 - t) * (1 - t) / 6;
    const float w1 = (t * t * (3 * t - 6) + 4) / 6;
    const float w2 = (t * (t * (-3 * t + 3) + 3) + 1) / 6;
    const float w3 = t * t * t / 6;
    Rgba r{};
    for (int k = 0; k < 4; ++k) {
        r[k] = c0[k] * w0 + c1[k] * w1 + c2[k] * w2 + c3[k] * w3;
    }
    return r;
}

// The numbers go to the device as the mode argument and also index the name and kernel tables
// below, so the order must stay the same in all of them.
enum Mode { kBilinear = 0, kBicubic = 1, kSmoothBicubic = 2, kBoxAverage = 3 };

// x and y count in texels, with whole numbers on the texels themselves. Every mode first moves the
// position by 0.1 towards the origin: x = 3 becomes 2.9, so px is 2 and fx is 0.9. At x = 0, px is
// -1, and the clamped read returns texel 0 for both neighbours.
Rgba reference_sample(const Image& image, Mode mode, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    const int px = static_cast<int>(std::floor(x));
    const int py = static_cast<int>(std::floor(y));
    const float fx = x - std::floor(x);
    const float fy = y - std::floor(y);
    switch (mode) {
    case kBilinear:
        return mix(mix(image.at(px, py), image.at(px + 1, py), fx),
                   mix(image.at(px, py + 1), image.at(px + 1, py + 1), fx), fy);
    case kBicubic:
    case kSmoothBicubic: {
        // The smooth variant reads its taps at i / (width - 1), which is not a texel centre in
        // general. For width 5, tap 2 gives 0.5 * 5 - 0.5 = 2 and hits texel 2, but tap 1 gives
        // 0.75 and blends texels 0 and 1. A width of 1 uses scale 0 to avoid dividing by zero.
        const float sx = image.width > 1 ? 1.0f / (image.width - 1) : 0.0f;
        const float sy = image.height > 1 ? 1.0f / (image.height - 1) : 0.0f;
        auto tap = [&](int i, int j) {
            return mode == kBicubic ? image.at(i, j) : image.mirrored_linear(i * sx, j * sy);
        };
        Rgba rows[4];
        for (int j = -1; j <= 2; ++j) {
            // Each of the four rows is filtered along x first and stored at j + 1; the return
            // below filters those results along y.
            rows[j + 1] = cubic(fx, tap(px - 1, py + j), tap(px, py + j), tap(px + 1, py + j),
                                tap(px + 2, py + j));
        }
        return cubic(fy, rows[0], rows[1], rows[2], rows[3]);
    }
    case kBoxAverage: {
        // The fraction is ignored: the window is centred on the floored position. For x = 3 that
        // is texel 2, so columns 1 to 3 are averaged. Beyond the edge the clamped texel counts
        // again, and the divisor stays 9.
        Rgba sum{};
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                for (int k = 0; k < 3; ++k) {
                    sum[k] += image.at(px + i, py + j)[k];
                }
            }
        }
        return {sum[0] / 9, sum[1] / 9, sum[2] / 9, 1.0f};
    }
    }
    return {};
}

// The sampled_color family: the texel itself at equal sizes, else the filter at the position
// that maps corners onto corners; a one-texel extent samples the middle of the source.
Rgba reference_sampled(const Image& image, Mode mode, int dst_w, int dst_h, int x, int y) {
    // Both sizes must match for the direct read, which also skips the 0.1 shift. With only one
    // matching side, both axes go through the filter.
    if (image.width == dst_w && image.height == dst_h) {
        return image.at(x, y);
    }
    // From 9 columns to a source of 5, column 4 gives 4 / 8 * 4 = 2, the middle texel. For an
    // extent of 1 the fixed 0.5 replaces 0 / 0.
    auto coord = [](int gid, int size) { return size > 1 ? float(gid) / float(size - 1) : 0.5f; };
    return reference_sample(image, mode, coord(x, dst_w) * (image.width - 1),
                            coord(y, dst_h) * (image.height - 1));
}

// Absolute tolerance per filter. The smooth bicubic adds the device's own linear filtering,
// which GPUs compute with 8-bit weights.
float tolerance(Mode mode) {
    return mode == kSmoothBicubic ? 2e-3f : 1e-5f;
}

const char* mode_name(Mode mode) {
    static const char* names[] = {"bilinear", "bicubic", "smooth bicubic", "box average"};
    return names[mode];
}

void expect_rgba_near(const float* actual, const Rgba& expected, float tol,
                      const std::string& what) {
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(actual[k], expected[k], tol) << what << " channel " << k;
    }
}

// Positions come as flat x, y pairs, and the result has four floats for each pair in the same
// order. A failed run is recorded but does not stop here, so the caller still gets a vector to
// index.
std::vector<float> run_tex2d(const Image& image, Mode mode, const std::vector<float>& positions) {
    const DeviceProgram& p = program();
    const Mem source = p.image2d(image.width, image.height, image.rgba);
    const Mem position_buffer = p.buffer(positions);
    const std::size_t count = positions.size() / 2;
    const Mem out = p.buffer(count * 4 * sizeof(float));
    const int mode_arg = mode;
    EXPECT_TRUE(p.run("probe_tex2d", {count},
                      {arg(source), arg(position_buffer), arg(mode_arg), arg(out)}));
    return p.read<float>(out, count * 4);
}

class Sampling : public ::testing::TestWithParam<Mode> {};

TEST_P(Sampling, MatchesTheReferenceInsideAndOutsideTheImage) {
    // The ramp is 7 by 5, so the last texel is (6, 4). Pairs such as (-2, 1.5) and (3.7, 6.2) lie
    // outside and test the edge handling of each filter.
    const Mode mode = GetParam();
    const Image image = ramp(7, 5);
    // Integer and fractional positions, the corners, and positions beyond every edge.
    const std::vector<float> positions{0.0f, 0.0f,  1.0f, 0.0f, 3.0f,  2.0f, 2.35f, 1.8f,
                                       6.0f, 4.0f,  5.5f, 3.9f, -2.0f, 1.5f, 8.25f, 2.5f,
                                       3.0f, -1.5f, 3.7f, 6.2f, 0.05f, 0.1f, 4.95f, 0.45f};
    const auto v = run_tex2d(image, mode, positions);
    for (std::size_t i = 0; i < positions.size() / 2; ++i) {
        const float x = positions[2 * i], y = positions[2 * i + 1];
        expect_rgba_near(&v[i * 4], reference_sample(image, mode, x, y), tolerance(mode),
                         std::string(mode_name(mode)) + " at (" + std::to_string(x) + ", " +
                             std::to_string(y) + ")");
    }
}

TEST_P(Sampling, KeepsAConstantImageConstant) {
    const Mode mode = GetParam();
    // The values below 0 and above 1 would show a clamp, and the zero alpha would show a filter
    // that weights colour by alpha.
    const Rgba value{0.3f, -0.2f, 1.7f, 0.0f};
    const Image image = constant(6, 4, value);
    const std::vector<float> positions{0.0f, 0.0f, 2.6f, 1.3f, 5.0f, 3.0f, -3.0f, 9.0f};
    const auto v = run_tex2d(image, mode, positions);
    // The box average is opaque whatever the source's alpha.
    const Rgba expected{value[0], value[1], value[2], mode == kBoxAverage ? 1.0f : value[3]};
    for (std::size_t i = 0; i < positions.size() / 2; ++i) {
        // The tight tolerance holds for the smooth bicubic too, because the precision of the blend
        // weights does not matter when all texels are equal.
        expect_rgba_near(&v[i * 4], expected, 1e-5f, mode_name(mode));
    }
}

TEST_P(Sampling, SampledColorReadsTheTexelAtEqualSizesAndResamplesOtherwise) {
    const Mode mode = GetParam();
    const Image image = ramp(5, 4);
    struct Size2 {
        int w, h;
    };
    // Up, down, a single column and a single row (their texel samples the source's middle).
    for (const Size2 size : {Size2{5, 4}, Size2{9, 7}, Size2{3, 2}, Size2{1, 4}, Size2{5, 1}}) {
        SCOPED_TRACE(std::string(mode_name(mode)) + " to " + std::to_string(size.w) + "x" +
                     std::to_string(size.h));
        const DeviceProgram& p = program();
        const Mem source = p.image2d(image.width, image.height, image.rgba);
        const std::size_t count = static_cast<std::size_t>(size.w) * size.h;
        const Mem out = p.buffer(count * 4 * sizeof(float));
        const cl_int2 extent{{size.w, size.h}};
        const int mode_arg = mode;
        ASSERT_TRUE(p.run("probe_sampled_color",
                          {static_cast<std::size_t>(size.w), static_cast<std::size_t>(size.h)},
                          {arg(source), arg(extent), arg(mode_arg), arg(out)}));
        const auto v = p.read<float>(out, count * 4);
        for (int y = 0; y < size.h; ++y) {
            for (int x = 0; x < size.w; ++x) {
                const float* c = &v[(static_cast<std::size_t>(y) * size.w + x) * 4];
                const std::string at = "at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                for (int k = 0; k < 4; ++k) {
                    // A one-texel extent is where a plain x / (size - 1) would give NaN; this
                    // names that failure before the comparison does.
                    ASSERT_TRUE(std::isfinite(c[k])) << at;
                }
                const bool same = size.w == image.width && size.h == image.height;
                expect_rgba_near(c, reference_sampled(image, mode, size.w, size.h, x, y),
                                 same ? 0.0f : tolerance(mode), at);
            }
        }
    }
}

// The resampling kernels always filter, also at equal sizes, at the corner-to-corner position.
TEST_P(Sampling, ResampleKernelFiltersAtTheCornerToCornerPosition) {
    const Mode mode = GetParam();
    static const char* kernels[] = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                    "kernel_box_average"};
    const Image image = ramp(5, 4);
    struct Size2 {
        int w, h;
    };
    // Every side is at least 2, because the position below divides by size - 1.
    for (const Size2 size : {Size2{5, 4}, Size2{9, 7}, Size2{3, 2}}) {
        SCOPED_TRACE(std::string(kernels[mode]) + " to " + std::to_string(size.w) + "x" +
                     std::to_string(size.h));
        const DeviceProgram& p = program();
        const Mem source = p.image2d(image.width, image.height, image.rgba);
        const Mem destination = p.image2d(size.w, size.h, {});
        ASSERT_TRUE(p.run(kernels[mode],
                          {static_cast<std::size_t>(size.w), static_cast<std::size_t>(size.h)},
                          {arg(source), arg(destination)}));
        const auto v = p.read_image(destination, size.w, size.h);
        for (int y = 0; y < size.h; ++y) {
            for (int x = 0; x < size.w; ++x) {
                // For a 5 by 4 target the position equals the texel index, yet the shift still
                // applies: bilinear at x = 1 takes 0.9 of texel 1 and 0.1 of texel 0.
                const float cx = float(x) / float(size.w - 1) * float(image.width - 1);
                const float cy = float(y) / float(size.h - 1) * float(image.height - 1);
                expect_rgba_near(&v[(static_cast<std::size_t>(y) * size.w + x) * 4],
                                 reference_sample(image, mode, cx, cy), tolerance(mode),
                                 "at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceLibrary, Sampling,
                         ::testing::Values(kBilinear, kBicubic, kSmoothBicubic, kBoxAverage),
                         [](const auto& info) {
                             std::string name = mode_name(info.param);
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the spaces have to go.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(DeviceLibrary, BilinearShiftsATenthOfATexelTowardsTheOrigin) {
    Image row{4, 1, {}};
    for (const float value : {0.0f, 10.0f, 20.0f, 30.0f}) {
        row.rgba.insert(row.rgba.end(), {value, value, value, 1.0f});
    }
    // Each position yields four floats, so v[0], v[4] and v[8] are the red values of the three
    // samples. The image has one row, so the shift in y has nothing to blend with.
    const auto v = run_tex2d(row, kBilinear, {0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 0.0f});
    EXPECT_NEAR(v[0], 0.0f, 1e-5f) << "the first texel reads its clamped self";
    EXPECT_NEAR(v[4], 9.0f, 1e-5f) << "0.9 of texel 1, 0.1 of texel 0";
    EXPECT_NEAR(v[8], 29.0f, 1e-5f) << "0.9 of the last texel, 0.1 of the one before";
}

std::vector<float> run_pass(const Image& image, int width, int height) {
    const DeviceProgram& p = program();
    const Mem source = p.image2d(image.width, image.height, image.rgba);
    const Mem destination = p.image2d(width, height, {});
    EXPECT_TRUE(p.run("kernel_morvanta_pass",
                      {static_cast<std::size_t>(width), static_cast<std::size_t>(height)},
                      {arg(source), arg(destination)}));
    return p.read_image(destination, width, height);
}

TEST(DeviceLibrary, PassKernelCopiesEqualSizesExactly) {
    const Image image = ramp(13, 6);
    // Whole vectors are compared with ==, so every channel of every texel must match, alpha and
    // values outside 0 to 1 included.
    EXPECT_EQ(run_pass(image, 13, 6), image.rgba);
}

TEST(DeviceLibrary, PassKernelResamplesThreeByThreeToFiveByFive) {
    // Going from 3 to 5, target x maps to x / 4 * 2, so column 1 lands at 0.5 and column 2 at 1.
    const Image image = ramp(3, 3);
    const auto v = run_pass(image, 5, 5);
    auto texel = [&](int x, int y) { return &v[(static_cast<std::size_t>(y) * 5 + x) * 4]; };
    struct Case {
        int x, y;
        float sx, sy;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 0.0f, "corner onto corner"}, {4, 4, 2.0f, 2.0f, "far corner onto far corner"},
        {2, 2, 1.0f, 1.0f, "centre onto centre"}, {1, 1, 0.5f, 0.5f, "between texels"},
        {4, 0, 2.0f, 0.0f, "top right"},
    };
    // The source positions in the cases are written by hand, so they check the corner mapping
    // without reference_sampled; the loop at the end covers the full target with it.
    for (const auto& c : cases) {
        expect_rgba_near(texel(c.x, c.y), reference_sample(image, kBilinear, c.sx, c.sy), 1e-5f,
                         c.name);
    }
    // The first corner sits on the clamped edge, so the shift leaves it exact.
    expect_rgba_near(texel(0, 0), image.at(0, 0), 0.0f, "corner value");
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            expect_rgba_near(texel(x, y), reference_sampled(image, kBilinear, 5, 5, x, y), 1e-5f,
                             "at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
    }
}

} // namespace
} // namespace morvanta::test
