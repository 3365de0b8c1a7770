// The GPU histogram on the real device: an exact count of a large image whose size is no multiple
// of the work group, where each value lands (1.0 and above in the top bin), the luminance
// weights, trimming, the optional stream transform, and the Histogram record itself.
#include "gpu/framework/histogram_image.h"
#include "gpu/kernels/cineon_print_log.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using morvanta::Histogram;
using morvanta::HistogramImage;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::queue;
using Rgb = std::array<float, 3>;

// The pixels run row by row and must number width x height. Alpha is 1.0 throughout and is not
// counted, as the histogram's fourth column is the luminance.
std::shared_ptr<TextureHolder> image(std::size_t width, std::size_t height,
                                     const std::vector<Rgb>& pixels) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    std::vector<float> values;
    values.reserve(pixels.size() * 4);
    for (const Rgb& p : pixels) {
        values.insert(values.end(), {p[0], p[1], p[2], 1.0f});
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

// Mean luminance keeps a grey's luminance just below the grey, so the two share a bin.
HistogramImage::Options mean_luma() {
    HistogramImage::Options options;
    options.luma_type = morvanta::MORVANTA_LUMA_TYPE_Mean;
    return options;
}

Histogram count(const std::shared_ptr<TextureHolder>& texture,
                const HistogramImage::Options& options) {
    HistogramImage histogram(queue(), texture, options, true, "");
    histogram.process();
    return histogram.get_histogram();
}

// Where the device counts a value: ceil(v x 256) of v clamped to [0, 1], 1.0 in the top bin.
std::size_t bin_of(double v) {
    // A negated comparison, so that NaN lands here too; converting a NaN to an integer below would
    // be undefined.
    if (!(v > 0.0)) {
        return 0;
    }
    // 0.5 gives exactly 128 and stays in bin 128, 0.5 + 1/1024 gives 128.25 and goes to 129, and
    // 1.0 gives 256, which the outer min brings back to 255.
    return std::min<std::size_t>(static_cast<std::size_t>(std::ceil(std::min(v, 1.0) * 256.0)),
                                 255);
}

double mean_luma_of(const Rgb& p) {
    // The weights add up to 0.9999, so a grey of 0.5 has the luminance 0.49995, or 127.99 after
    // scaling, which ceil takes to the grey's own bin 128.
    return 0.3333 * (static_cast<double>(p[0]) + p[1] + p[2]);
}

// Distance of a value from the nearest bin edge k / 256.
double edge_distance(double v) {
    const double scaled = v * 256.0;
    return std::fabs(scaled - std::round(scaled)) / 256.0;
}

// The counts are worked out on the host and must match the device's bin for bin. The first 40 rows
// hold four bands of 10 rows with known values; the rest is a mix of 61 colours.
TEST(HistogramImage, CountsEveryPixelOfALargeImageExactly) {
    constexpr std::size_t width = 1000;
    constexpr std::size_t height = 777;
    // Mid-bin colours whose luminance stays clear of a bin edge.
    std::vector<Rgb> palette;
    // Runs until 61 colours are accepted, not for a fixed number of tries. Adding 0.5 puts each
    // channel mid-bin, for example 37.5 / 256 in bin 38, where rounding cannot move it.
    for (int i = 0; palette.size() < 61; ++i) {
        const Rgb p{(float(i * 37 % 256) + 0.5f) / 256, (float(i * 91 % 256) + 0.5f) / 256,
                    (float(i * 13 % 256) + 0.5f) / 256};
        // The luminance is not mid-bin by itself, so colours within 1e-4 of an edge are dropped:
        // there the device's float sum and the double sum here could fall in different bins.
        if (edge_distance(mean_luma_of(p)) > 1e-4) {
            palette.push_back(p);
        }
    }
    std::vector<Rgb> pixels(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            Rgb& p = pixels[y * width + x];
            if (y < 10) {
                p = {0.0f, 0.0f, 0.0f};
            } else if (y < 20) {
                p = {0.5f, 0.5f, 0.5f};
            } else if (y < 30) {
                p = {1.0f, 1.0f, 1.0f};
            } else if (y < 40) {
                // Odd columns lie above 1 and count in the top bin, even ones below 0 and count in
                // bin 0: 5000 pixels each.
                p = x % 2 ? Rgb{1.5f, 2.0f, 1.25f} : Rgb{-0.25f, -1.0f, -0.5f};
            } else {
                p = palette[(x * 7 + y * 13) % palette.size()];
            }
        }
    }
    // Red, green, blue and luminance. Floats hold whole numbers exactly up to 2^24, far above the
    // 777000 pixels here, so the counts can be compared for equality.
    std::array<std::array<float, 256>, 4> expected{};
    for (const Rgb& p : pixels) {
        for (int c = 0; c < 3; ++c) {
            expected[c][bin_of(p[c])] += 1.0f;
        }
        expected[3][bin_of(mean_luma_of(p))] += 1.0f;
    }
    // Checks the expected counts before the device is asked. Black puts 10 x 1000 pixels in bin 0
    // and the negative colours 5000 more; palette channels, being at least 0.5 / 256, start at bin
    // 1.
    ASSERT_EQ(expected[0][0], 10000.0f + 5000.0f);
    ASSERT_EQ(expected[0][128] >= 10000.0f, true);
    ASSERT_EQ(expected[0][255], 10000.0f + 5000.0f);

    HistogramImage histogram(queue(), image(width, height, pixels), mean_luma(), true, "");
    // A second run counts afresh: nothing of the first is left in the partial sums.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        histogram.process();
        const Histogram& result = histogram.get_histogram();
        ASSERT_EQ(result.size, 256u);
        ASSERT_EQ(result.channels, 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const std::vector<float> column = result.get_channel(c);
            ASSERT_EQ(column.size(), 256u);
            float total = 0.0f;
            for (std::size_t k = 0; k < 256; ++k) {
                EXPECT_EQ(column[k], expected[c][k]) << "bin " << k;
                total += column[k];
            }
            // No pixel is lost or counted twice, those in partly filled work groups at the edges
            // included.
            EXPECT_EQ(total, float(width * height));
        }
    }
}

TEST(HistogramImage, PutsEachValueInItsBin) {
    struct Case {
        float value;
        std::size_t bin;
    };
    // A bin includes its upper edge: 1/256 belongs to bin 1 and a value just above it to bin 2.
    // Values below 0 and NaN fall in bin 0, values above 1 in bin 255.
    const Case cases[] = {
        {0.0f, 0},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1.0f / 256, 1},
        {1.0f / 256 + 1e-5f, 2},
        {0.5f, 128},
        {0.5f + 1.0f / 1024, 129},
        {255.0f / 256, 255},
        {1.0f, 255},
        {2.0f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Histogram result =
            count(image(5, 3, std::vector<Rgb>(15, Rgb{c.value, c.value, c.value})), mean_luma());
        for (std::size_t channel = 0; channel < 4; ++channel) {
            const std::vector<float> column = result.get_channel(channel);
            for (std::size_t k = 0; k < 256; ++k) {
                EXPECT_EQ(column[k], k == c.bin ? 15.0f : 0.0f)
                    << "channel " << channel << " bin " << k;
            }
        }
    }
}

// Each luminance is multiplied by 256 and rounded up: 0.4968 gives 127.18, bin 128; 0.47058 gives
// 120.47, bin 121; 0.46662 gives 119.45, bin 120. Without weights the luminance is 0, bin 0.
TEST(HistogramImage, WeighsTheLuminanceByTheChosenType) {
    struct Case {
        int luma_type;
        std::size_t bin;
    };
    // (0.8, 0.4, 0.2): 0.4968, 0.47058 and 0.46662; no weights for an unknown type.
    const Case cases[] = {{0, 128}, {1, 121}, {2, 120}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luma_type);
        HistogramImage::Options options;
        options.luma_type = static_cast<morvanta::MORVANTA_LumaType_t>(c.luma_type);
        const Histogram result =
            count(image(4, 4, std::vector<Rgb>(16, {0.8f, 0.4f, 0.2f})), options);
        EXPECT_EQ(result.get_channel(3)[c.bin], 16.0f);
        EXPECT_EQ(result.get_channel(0)[bin_of(0.8)], 16.0f);
    }
}

TEST(HistogramImage, TrimsTheOutermostBins) {
    // Four pixels each in bins 0, 1, 253, 254 and 255.
    std::vector<Rgb> pixels;
    for (const float v : {0.0f, 1.0f / 256, 253.0f / 256, 254.0f / 256, 1.0f}) {
        pixels.insert(pixels.end(), 4, Rgb{v, v, v});
    }
    struct Case {
        bool trim;
        // How many bins to take off each end, where a fraction scales the next bin. A low of 1.5
        // clears bin 0 and halves bin 1 from 4 to 2; a high of 2.5 clears 255 and 254 and halves
        // 253.
        float low;
        float high;
        std::array<float, 5> bins; // 0, 1, 253, 254, 255
    };
    const Case cases[] = {
        {false, 1.5f, 1.0f, {4, 4, 4, 4, 4}},
        {true, 1.0f, 1.0f, {0, 4, 4, 4, 0}},
        {true, 1.5f, 1.0f, {0, 2, 4, 4, 0}},
        {true, 0.0f, 2.5f, {4, 4, 2, 0, 0}},
        // Out of range: clamped, all bins cleared from that end.
        {true, -3.0f, 900.0f, {0, 0, 0, 0, 0}},
        // Not a number: nothing trimmed from that end.
        {true, std::numeric_limits<float>::quiet_NaN(), 1.0f, {4, 4, 4, 4, 0}},
        {true, 1.0f, std::numeric_limits<float>::quiet_NaN(), {0, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trim << " " << c.low << " " << c.high);
        HistogramImage::Options options = mean_luma();
        options.trim = c.trim;
        options.trim_low = c.low;
        options.trim_high = c.high;
        const std::vector<float> red = count(image(5, 4, pixels), options).get_channel(0);
        const std::array<float, 5> actual{red[0], red[1], red[253], red[254], red[255]};
        EXPECT_EQ(actual, c.bins);
    }
}

TEST(HistogramImage, CountsInTheEncodingOfItsTransform) {
    HistogramImage::Options options = mean_luma();
    options.space = morvanta::kernels::cineon_print_log();
    options.direction = MVNT_Inverse;
    const auto black = image(6, 6, std::vector<Rgb>(36, {0.0f, 0.0f, 0.0f}));
    // Black is 0.092866 in film log: bin ceil(23.77).
    EXPECT_EQ(count(black, options).get_channel(0)[24], 36.0f);
    // At 0 the transform has no effect, though space and direction are still set, and black counts
    // in bin 0 again.
    options.transform = 0;
    EXPECT_EQ(count(black, options).get_channel(0)[0], 36.0f);
}

TEST(HistogramImage, WithoutASourceNothingIsCounted) {
    HistogramImage histogram(queue(), nullptr, HistogramImage::Options{}, true, "");
    histogram.process();
    EXPECT_EQ(histogram.get_histogram().get_channel(0), std::vector<float>(256, 0.0f));
}

TEST(Histogram, CopiesMovesAssignsAndScalesItsColumns) {
    Histogram h(4, 256);
    EXPECT_EQ(h.get_channel(3), std::vector<float>(256, 0.0f));
    EXPECT_THROW(h.get_channel(4), std::out_of_range);

    h = std::vector<std::vector<float>>{{1, 4, 2}, {0, 0, 0}, {}};
    EXPECT_EQ(h.size, 3u);
    EXPECT_EQ(h.channels, 3u);
    // The largest value becomes the given one: 4 turns into 1, so 1 and 2 become 0.25 and 0.5.
    h.scale_channel(0, 1.0f);
    EXPECT_EQ(h.get_channel(0), (std::vector<float>{0.25f, 1.0f, 0.5f}));
    h.scale_channel(1, 1.0f); // all zero: stays zero
    EXPECT_EQ(h.get_channel(1), (std::vector<float>{0, 0, 0}));
    // An empty column is refused, unlike the all-zero one, which is accepted and left as it is.
    EXPECT_THROW(h.scale_channel(2, 1.0f), std::out_of_range);

    const Histogram copy = h;
    EXPECT_EQ(copy.columns, h.columns);
    // Moving leaves the source in a defined state, with no columns, size 0 and 4 channels, which
    // is why h can be read below.
    Histogram moved(std::move(h));
    EXPECT_EQ(moved.columns, copy.columns);
    EXPECT_EQ(h.size, 0u);
    EXPECT_EQ(h.channels, 4u);
    EXPECT_TRUE(h.columns.empty());

    moved = std::vector<std::vector<float>>{};
    EXPECT_TRUE(moved.columns.empty());
    // With no column to take a length from, the old size of 3 stays.
    EXPECT_EQ(moved.size, 3u);
}

} // namespace
