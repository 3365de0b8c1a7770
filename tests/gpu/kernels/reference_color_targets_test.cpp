// The reference colour-chart tables: their row layout, the patches they must carry, the SG charts'
// shared interior and the neutral patches where the charts have them.
#include "gpu/kernels/reference_color_targets.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace morvanta {
namespace {

using Lab = std::array<float, 3>;

// The std::array form gives exact component-wise equality, and GoogleTest can print it when a
// comparison fails.
Lab lab(const math::float3& p) {
    return {p(0), p(1), p(2)};
}

// Row and column count from 0. The value is compared without a tolerance, so it must carry the
// same digits as the table.
struct Anchor {
    std::size_t row, column;
    Lab value;
};

// The table is held by reference and not copied, so it must outlive the Chart; the reference
// tables do.
struct Chart {
    const char* name;
    const ReferenceTarget& table;
    std::size_t rows, columns;
    std::vector<Anchor> anchors;
};

// The anchors sit at the start of the first row and the end of the last one, so a transposed
// table, a lost row or a shifted column moves at least one of them. The sizes multiply out to the
// chart names: 10 * 14, 8 * 12 and 4 * 6.
std::vector<Chart> charts() {
    return {
        {"SG140",
         kSG140ReferenceTarget,
         10,
         14,
         {{0, 0, {96.71f, -0.62f, 2.06f}},
          {0, 1, {49.70f, 0.12f, 0.68f}},
          {0, 2, {8.13f, 0.15f, -0.76f}},
          {0, 3, {96.79f, -0.66f, 1.99f}},
          {9, 11, {8.13f, 0.15f, -0.86f}},
          {9, 12, {49.74f, 0.12f, 0.69f}},
          {9, 13, {96.55f, -0.64f, 2.02f}}}},
        {"SG96",
         kSG96ReferenceTarget,
         8,
         12,
         {{0, 0, {33.15f, 51.09f, -9.76f}},
          {0, 1, {21.76f, 18.77f, -17.90f}},
          {0, 2, {84.20f, -1.76f, -9.15f}},
          {0, 3, {32.39f, 18.35f, 22.71f}},
          {7, 9, {62.38f, -15.34f, 53.38f}},
          {7, 10, {72.95f, -29.66f, 71.84f}},
          {7, 11, {21.30f, 13.01f, 17.16f}}}},
        {"CC24",
         kCC24ReferenceTarget,
         4,
         6,
         {{0, 0, {32.32f, 18.28f, 22.41f}},
          {0, 1, {63.18f, 21.31f, 19.65f}},
          {0, 2, {46.05f, -3.91f, -25.29f}},
          {0, 3, {38.60f, -16.40f, 28.80f}},
          {0, 4, {51.81f, 9.02f, -26.20f}},
          {0, 5, {69.05f, -33.93f, -0.92f}},
          {3, 3, {49.67f, -0.03f, 0.19f}},
          {3, 4, {35.84f, -0.15f, -0.59f}},
          {3, 5, {18.29f, -0.40f, -1.39f}}}},
    };
}

// The index is checked together with the text, so reordering the names fails here even if no
// string changes.
TEST(ReferenceColorTargets, NamesFollowTheTableOrder) {
    EXPECT_EQ(kReferenceTargetNames[0], "SG140, R0 (Tessel Lab)");
    EXPECT_EQ(kReferenceTargetNames[1], "SG96, R0 (Tessel Lab)");
    EXPECT_EQ(kReferenceTargetNames[2], "CC24 Passport");
}

TEST(ReferenceColorTargets, TablesHaveTheirLayoutAndCarryTheirPatches) {
    for (const Chart& chart : charts()) {
        SCOPED_TRACE(chart.name);
        // Both size checks are ASSERTs because the anchors index the table directly afterwards; a
        // smaller table would be read out of bounds.
        ASSERT_EQ(chart.table.size(), chart.rows);
        for (const auto& row : chart.table) {
            ASSERT_EQ(row.size(), chart.columns);
            for (const math::float3& p : row) {
                EXPECT_GE(p(0), 0.0f);
                EXPECT_LE(p(0), 100.0f);
                EXPECT_LT(std::fabs(p(1)), 128.0f);
                EXPECT_LT(std::fabs(p(2)), 128.0f);
            }
        }
        for (const Anchor& anchor : chart.anchors) {
            SCOPED_TRACE(std::to_string(anchor.row) + ", " + std::to_string(anchor.column));
            EXPECT_EQ(lab(chart.table[anchor.row][anchor.column]), anchor.value);
        }
    }
}

TEST(ReferenceColorTargets, TheLargeChartFramesTheSmallOne) {
    // Small chart patch (r, c) must equal large chart patch (r + 1, c + 1) exactly. The offset
    // leaves one ring around it: 8 + 2 rows and 12 + 2 columns.
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 12; ++c) {
            EXPECT_EQ(lab(kSG140ReferenceTarget[r + 1][c + 1]), lab(kSG96ReferenceTarget[r][c]));
        }
    }
    // The ring holds neutral white, mid-grey and black patches, alternating along the top row.
    auto level = [](const math::float3& p) {
        // The neutrality check sits inside the lambda, so each call tests it too. The first patch
        // has hypot(-0.62, 2.06), about 2.15. Its lightness 96.71 gives level 2, 49.70 gives 1 and
        // 8.13 gives 0; anything between the bands gives -1.
        EXPECT_LT(std::hypot(p(1), p(2)), 2.5f);
        return p(0) > 90.0f ? 2 : p(0) > 45.0f && p(0) < 55.0f ? 1 : p(0) < 10.0f ? 0 : -1;
    };
    const auto& top = kSG140ReferenceTarget.front();
    for (std::size_t c = 0; c < top.size(); ++c) {
        EXPECT_NE(level(top[c]), -1) << "column " << c;
        if (c > 0) {
            EXPECT_NE(level(top[c]), level(top[c - 1])) << "column " << c;
        }
    }
    // The sides and the bottom row need only be neutral patches of a known level; alternation is
    // asked of the top row alone.
    for (const auto& row : kSG140ReferenceTarget) {
        EXPECT_NE(level(row.front()), -1);
        EXPECT_NE(level(row.back()), -1);
    }
    for (const math::float3& p : kSG140ReferenceTarget.back()) {
        EXPECT_NE(level(p), -1);
    }
}

TEST(ReferenceColorTargets, TheSmallChartEndsInItsNeutralRow) {
    const auto& neutral = kCC24ReferenceTarget.back();
    for (std::size_t c = 0; c < neutral.size(); ++c) {
        EXPECT_LT(std::hypot(neutral[c](1), neutral[c](2)), 2.0f);
        // Lightness must fall strictly from patch to patch, as in 49.67, 35.84, 18.29. The first
        // patch has no left neighbour, and c - 1 would wrap around for an unsigned 0.
        if (c > 0) {
            EXPECT_LT(neutral[c](0), neutral[c - 1](0));
        }
    }
    EXPECT_GT(neutral.front()(0), 95.0f);
    EXPECT_LT(neutral.back()(0), 21.0f);
}

} // namespace
} // namespace morvanta
