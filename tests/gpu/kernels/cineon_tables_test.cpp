// The built-in film-log LUTs: stored layout, registration, the characterised neutral axis and
// primaries, and the round trip as the GPU reads the tables (trilinear, input 0 at the first cell
// and 1 at the last).
#include "gpu/kernels/cineon_tables.h"

#include "gpu/kernels/cineon_table_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvanta::kernels {
namespace {

constexpr int kSize = 65;
constexpr int kLast = kSize - 1;
constexpr double kFilmLogBlack = 0.092866;

using Rgb = std::array<double, 3>;

const LutDescriptor& table(std::size_t which) {
    return cineon_lut_descriptors()[which];
}

const float* cell(const LutDescriptor& lut, int r, int g, int b) {
    return lut.data + ((static_cast<std::size_t>(b) * kSize + g) * kSize + r) * 4;
}

Rgb cell_rgb(const LutDescriptor& lut, int r, int g, int b) {
    const float* c = cell(lut, r, g, b);
    return {c[0], c[1], c[2]};
}

// Trilinear reading at a colour in [0, 1]^3.
Rgb sample(const LutDescriptor& lut, const Rgb& colour) {
    std::array<int, 3> base{};
    std::array<double, 3> t{};
    for (int c = 0; c < 3; ++c) {
        const double position = std::clamp(colour[c], 0.0, 1.0) * kLast;
        base[c] = std::min(kLast - 1, static_cast<int>(position));
        t[c] = position - base[c];
    }
    Rgb out{};
    for (int corner = 0; corner < 8; ++corner) {
        double weight = 1.0;
        std::array<int, 3> index{};
        for (int c = 0; c < 3; ++c) {
            const int step = (corner >> c) & 1;
            index[c] = base[c] + step;
            weight *= step ? t[c] : 1.0 - t[c];
        }
        const float* value = cell(lut, index[0], index[1], index[2]);
        for (int c = 0; c < 3; ++c) {
            out[c] += weight * value[c];
        }
    }
    return out;
}

std::uint64_t header_field(std::span<const std::byte> block, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t byte = 0; byte < 8; ++byte) {
        value |= static_cast<std::uint64_t>(block[offset + byte]) << (8 * byte);
    }
    return value;
}

TEST(CineonTables, BlocksFollowEachOtherWithTheirHeaders) {
    const std::span<const std::byte> forward = cineon_lut_block(kCineonForward);
    const std::span<const std::byte> inverse = cineon_lut_block(kCineonInverse);
    EXPECT_EQ(kCineonBlockBytes, 16u + 4'394'000u);
    ASSERT_EQ(forward.size(), kCineonBlockBytes);
    ASSERT_EQ(inverse.size(), kCineonBlockBytes);
    EXPECT_EQ(inverse.data(), forward.data() + kCineonBlockBytes);
    for (const auto& block : {forward, inverse}) {
        EXPECT_EQ(header_field(block, 0), 65u);
        EXPECT_EQ(header_field(block, 8), 4u);
    }
}

// Each descriptor reads its own table from its first cell to its last: the forward table maps
// black to 0 and the inverse table to film-log black, both white to 1, and the cells end where
// the block ends.
TEST(CineonTables, DescriptorsPointAtTheFirstCellOfEachBlock) {
    struct Case {
        std::size_t table;
        float black;
    };
    for (const Case c : {Case{kCineonForward, 0.0f}, Case{kCineonInverse, 0.092866f}}) {
        SCOPED_TRACE(c.table);
        const LutDescriptor& lut = table(c.table);
        EXPECT_EQ(lut.enabled, 1u);
        EXPECT_EQ(lut.size, 65u);
        EXPECT_EQ(lut.channels, 4u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lut.data) % alignof(float), 0u);
        const float* first = cell(lut, 0, 0, 0);
        const float* last = cell(lut, kLast, kLast, kLast);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(first[ch], c.black, 1e-6f) << ch;
            EXPECT_NEAR(last[ch], 1.0f, 1e-6f) << ch;
        }
        EXPECT_EQ(first[3], 1.0f);
        const std::span<const std::byte> block = cineon_lut_block(c.table);
        EXPECT_EQ(reinterpret_cast<const std::byte*>(last + 4), block.data() + block.size());
    }
}

TEST(CineonTables, AlphaIsOneInEveryCell) {
    for (std::size_t which : {kCineonForward, kCineonInverse}) {
        const LutDescriptor& lut = table(which);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < std::size_t{kSize} * kSize * kSize; ++i) {
            wrong += lut.data[i * 4 + 3] != 1.0f;
        }
        EXPECT_EQ(wrong, 0u) << "table " << which;
    }
}

TEST(CineonTables, NeutralAxisMatchesTheCharacterisation) {
    struct Row {
        int i;
        double forward;
        double inverse;
    };
    constexpr Row rows[] = {
        {0, 0, 0.092866},       {1, 0, 0.125505},       {2, 0, 0.151629},
        {4, 0, 0.19216},        {8, 0.01538, 0.25301},  {16, 0.12179, 0.35888},
        {24, 0.27143, 0.44698}, {32, 0.45897, 0.52493}, {40, 0.66572, 0.59992},
        {48, 0.84039, 0.68019}, {56, 0.94793, 0.78236}, {64, 1, 1},
    };
    for (const Row& row : rows) {
        const Rgb forward = cell_rgb(table(kCineonForward), row.i, row.i, row.i);
        const Rgb inverse = cell_rgb(table(kCineonInverse), row.i, row.i, row.i);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(forward[c], row.forward, 1e-4) << "cell " << row.i << " channel " << c;
            EXPECT_NEAR(inverse[c], row.inverse, 1e-4) << "cell " << row.i << " channel " << c;
        }
    }
    // Up to 5/64 the forward table is black.
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(cell_rgb(table(kCineonForward), i, i, i), (Rgb{0, 0, 0})) << "cell " << i;
    }
}

TEST(CineonTables, PrimariesMatchTheCharacterisation) {
    for (int c = 0; c < 3; ++c) {
        std::array<int, 3> index{0, 0, 0};
        index[c] = kLast;
        const Rgb forward = cell_rgb(table(kCineonForward), index[0], index[1], index[2]);
        const Rgb inverse = cell_rgb(table(kCineonInverse), index[0], index[1], index[2]);
        for (int o = 0; o < 3; ++o) {
            EXPECT_NEAR(forward[o], o == c ? 0.9678 : 0.0, 1e-6) << "primary " << c;
            EXPECT_NEAR(inverse[o], o == c ? 1.0 : kFilmLogBlack, 1e-6) << "primary " << c;
        }
    }
}

TEST(CineonTables, InverseIsSeparableRisingAndWithinFilmLogRange) {
    const LutDescriptor& lut = table(kCineonInverse);
    std::array<float, kSize> neutral{};
    for (int i = 0; i < kSize; ++i) {
        neutral[i] = cell(lut, i, i, i)[0];
        EXPECT_GE(neutral[i], static_cast<float>(kFilmLogBlack));
        EXPECT_LE(neutral[i], 1.0f);
        if (i > 0) {
            EXPECT_GT(neutral[i], neutral[i - 1]) << "cell " << i;
        }
    }
    std::size_t mixed = 0;
    for (int b = 0; b < kSize; ++b) {
        for (int g = 0; g < kSize; ++g) {
            for (int r = 0; r < kSize; ++r) {
                const float* c = cell(lut, r, g, b);
                mixed += c[0] != neutral[r] || c[1] != neutral[g] || c[2] != neutral[b];
            }
        }
    }
    EXPECT_EQ(mixed, 0u);
}

TEST(CineonTables, ForwardStaysInRangeAndRisesWithItsOwnInput) {
    const LutDescriptor& lut = table(kCineonForward);
    std::size_t outside = 0;
    std::size_t falling = 0;
    for (int b = 0; b < kSize; ++b) {
        for (int g = 0; g < kSize; ++g) {
            for (int r = 0; r < kSize; ++r) {
                const float* c = cell(lut, r, g, b);
                for (int o = 0; o < 3; ++o) {
                    outside += !(c[o] >= 0.0f && c[o] <= 1.0f);
                }
                falling += r > 0 && c[0] < cell(lut, r - 1, g, b)[0];
                falling += g > 0 && c[1] < cell(lut, r, g - 1, b)[1];
                falling += b > 0 && c[2] < cell(lut, r, g, b - 1)[2];
            }
        }
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(falling, 0u);
}

// Over the film-log values the inverse table can produce, a component barely depends on the
// other two inputs: at the cells, and read between them.
TEST(CineonTables, ForwardIsSeparableOverFilmLogValues) {
    const LutDescriptor& lut = table(kCineonForward);
    const int first = static_cast<int>(std::ceil(kFilmLogBlack * kLast));
    double worst_cell = 0.0;
    for (int b = first; b < kSize; ++b) {
        for (int g = first; g < kSize; ++g) {
            for (int r = first; r < kSize; ++r) {
                const Rgb c = cell_rgb(lut, r, g, b);
                worst_cell = std::max({worst_cell, std::abs(c[0] - cell(lut, r, r, r)[0]),
                                       std::abs(c[1] - cell(lut, g, g, g)[1]),
                                       std::abs(c[2] - cell(lut, b, b, b)[2])});
            }
        }
    }
    EXPECT_LE(worst_cell, 0.0014);

    constexpr int steps = 23; // off the cell grid
    double worst_read = 0.0;
    for (int b = 0; b <= steps; ++b) {
        for (int g = 0; g <= steps; ++g) {
            for (int r = 0; r <= steps; ++r) {
                const auto at = [](int s) {
                    return kFilmLogBlack + (1.0 - kFilmLogBlack) * s / steps;
                };
                const Rgb colour{at(r), at(g), at(b)};
                const Rgb out = sample(lut, colour);
                for (int c = 0; c < 3; ++c) {
                    const Rgb neutral{colour[c], colour[c], colour[c]};
                    worst_read = std::max(worst_read, std::abs(out[c] - sample(lut, neutral)[c]));
                }
            }
        }
    }
    EXPECT_LE(worst_read, 0.0014);
}

TEST(CineonTables, ForwardUndoesInverseOnTheNeutralAxis) {
    const LutDescriptor& inverse = table(kCineonInverse);
    for (int i = 0; i < kSize; ++i) {
        const Rgb film_log = cell_rgb(inverse, i, i, i);
        const Rgb back = sample(table(kCineonForward), film_log);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(back[c], static_cast<double>(i) / kLast, 1e-4)
                << "cell " << i << " channel " << c;
        }
    }
}

} // namespace
} // namespace morvanta::kernels
