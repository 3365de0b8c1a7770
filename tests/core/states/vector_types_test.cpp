/*
 * Checks that small float vectors built on Armadillo can be read and written by index and through
 * named component accessors, with both views sharing one storage. Copies, moves and container
 * growth must leave the accessors tied to the vector they sit in. The last test checks the sums of
 * the luma weights.
 */
#include "core/states/color_constants.h"
#include "core/states/vector_types.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using morvanta::math::float2;
using morvanta::math::float3;
using morvanta::math::float4;

TEST(VectorTypes, InitialiserListFillsFromTheFirstComponentAndZeroesTheRest) {
    const float3 a = {1, 2};
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(a.z, 0.0f);

    const float4 b = {};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b(i), 0.0f) << i;
    }
    const float2 c;
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
}

TEST(VectorTypes, TooLongAnInitialiserListRaisesArmadillosLogicError) {
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_THROW((float2{1, 2, 3}), std::logic_error);
}

TEST(VectorTypes, AccessorsReadWriteAndReferTheirComponent) {
    float4 v = {1, 2, 3, 4};
    EXPECT_EQ(v.w, 4.0f);
    v.x = 10;
    v.y.reference() += 5;
    v.z *= 2;
    EXPECT_EQ(v(0), 10.0f);
    EXPECT_EQ(v(1), 7.0f);
    EXPECT_EQ(v(2), 6.0f);
    v(3) = -1;
    EXPECT_EQ(v.w.getter(), -1.0f);
}

TEST(VectorTypes, CopyAndMoveBindTheAccessorsToTheNewVector) {
    const float3 a = {1, 2, 3};
    float3 b = a;
    // An accessor copied with its old binding would write this 9 into a.
    b.x = 9;
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.x, 9.0f);

    float3 c = std::move(b);
    c.y = 8;
    EXPECT_EQ(c.x, 9.0f);
    EXPECT_EQ(c.y, 8.0f);
    EXPECT_EQ(b.y, 2.0f);
}

TEST(VectorTypes, CopyAssignmentCopiesValuesAndKeepsTheTargetsBindings) {
    const float2 a = {1, 2};
    float2 b = {5, 6};
    b = a;
    b.x = 3;
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.x, 3.0f);

    // Assigning one accessor to another copies the component, not the binding.
    float2 c = {7, 8};
    c.y = a.x;
    c.y = 4;
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(c.y, 4.0f);
}

TEST(VectorTypes, StayValidWhenAContainerReallocates) {
    // No space is reserved, so growth relocates the elements; an accessor still bound to the old
    // storage would fail below.
    std::vector<float2> points;
    for (int i = 0; i < 100; ++i) {
        points.push_back(float2{float(i), float(-i)});
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(points[i].x, float(i));
        ASSERT_EQ(points[i].y, float(-i));
        points[i].x = float(2 * i);
        ASSERT_EQ(points[i](0), float(2 * i));
    }
}

TEST(VectorTypes, KeepArmadilloArithmetic) {
    const float3 a = {1, 2, 3};
    const float3 b = {4, 5, 6};
    float3 sum = a + b;
    EXPECT_EQ(sum.z, 9.0f);
    // In Armadillo % multiplies element by element, so y is 2 * 5 = 10.
    sum = a % b;
    EXPECT_EQ(sum.y, 10.0f);
    EXPECT_FLOAT_EQ(arma::dot(a, b), 32.0f);
}

// The mean weights add up to 0.9999; the gap to 1 is a hundred times the tolerance, so exact
// thirds would fail.
TEST(ColorConstants, LumaWeights) {
    const float3 ones = {1, 1, 1};
    EXPECT_NEAR(arma::dot(morvanta::math::kVEX_Y_YUV_factor, ones), 1.0f, 1e-6f);
    EXPECT_NEAR(arma::dot(morvanta::math::kVEX_Y_YCbCr_factor, ones), 1.0f, 1e-6f);
    EXPECT_NEAR(arma::dot(morvanta::math::kVEX_Y_mean_factor, ones), 0.9999f, 1e-6f);
}

} // namespace
