/*
 * Checks the arithmetic of slider values: how two of them compare, how a value is placed in its
 * range and mapped onto another, and what JSON keeps of them. The comparisons are tables of cases,
 * because the tolerance depends on the left operand and has special results at zero, infinity and
 * NaN. The JSON tests share one document, written by one and read by another.
 */
#include "core/states/cut.h"
#include "core/states/mapped_value.h"
#include "core/states/remap.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using morvanta::states::Cut;
using morvanta::states::MappedValue;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Cut, EqualityToleranceComesFromTheLeftOperand) {
    struct Case {
        Cut a;
        Cut b;
        bool equal;
    };
    const Case cases[] = {
        {{50, 0, 100}, {50.004f, 0, 100}, true},  // tolerance 0.005
        {{50, 0, 100}, {50.005f, 0, 100}, false}, // just over it
        {{50, 0, 100}, {50, 0.004f, 100}, true},
        {{50, 0, 100}, {50, 0, 100.01f}, false},
        {{0.5f, 0, 1}, {0.9f, 0, 1}, true},  // a max of 1 tolerates half the range
        {{0.5f, 0, 1}, {1.0f, 0, 1}, false}, // exactly the tolerance: strict
        {{0.5f, 0, 2}, {0.7f, 0, 2}, true},  // tolerance 0.25
        {{50, 0, 100}, {kNan, 0, 100}, false},
        // A left max of 0 tolerates any finite difference, but not NaN or infinity.
        {{1, -100, 0}, {-60, 30, 0}, true},
        {{1, -100, 0}, {1, -100, 1e30f}, true},
        {{1, -100, 0}, {kNan, -100, 0}, false},
        {{1, -100, 0}, {kInf, -100, 0}, false},
        {{-5, -10, -10}, {-5.04f, -10, -10}, true}, // negative max: |0.5 / -10|
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.value << " " << c.a.min << " " << c.a.max << " vs "
                                       << c.b.value << " " << c.b.min << " " << c.b.max;
    }
    // Asymmetric: the smaller left max tolerates what the larger one does not.
    const Cut a{50, 0, 1};
    const Cut b{50.45f, 0, 1.4f};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(b == a);
}

TEST(Cut, NormalizedAddsTheMinimumBackAndGuardsAnEmptyRange) {
    EXPECT_FLOAT_EQ((Cut{25, 0, 100}.normalized()), 0.25f);
    // The position is (60 - 20) / (100 - 20) = 0.5 and the minimum is added to it, so the result
    // is 20.5 and not a number between 0 and 1.
    EXPECT_FLOAT_EQ((Cut{60, 20, 100}.normalized()), 0.5f + 20.0f);
    // Here max equals min, and only the minimum is returned instead of a division by zero.
    EXPECT_FLOAT_EQ((Cut{5, 3, 3}.normalized()), 3.0f);
    // With a position of 0.5 the terms are 0.34, 0.03 and 0.2, which add up to 0.57.
    EXPECT_FLOAT_EQ((Cut{50, 0, 100}.grain_response()), 0.68f * 0.5f + 0.12f * 0.25f + 0.2f);
}

// In these cases the tolerance is half of hi over max, taken from the left operand: 0.005 for a hi
// of 1 and 2 for a hi of 400, where 1.9 still passes. The comparison is strict, so with a hi of 0
// a value does not even equal itself.
TEST(MappedValue, EqualityToleranceIsHiOverMax) {
    struct Case {
        MappedValue a;
        MappedValue b;
        bool equal;
    };
    const Case cases[] = {
        {{10, 0, 100, 0, 1}, {10.004f, 0, 100, 0, 1}, true},
        {{10, 0, 100, 0, 1}, {10.006f, 0, 100, 0, 1}, false},
        {{10, 0, 100, 0, 1}, {10, 0, 100, 5, 9}, true},  // lo and hi are not compared
        {{10, 0, 100, 0, 0}, {10, 0, 100, 0, 0}, false}, // hi 0: no tolerance at all
        {{10, 0, 100, 0, 400}, {11.9f, 0, 100, 0, 1}, true},
        {{1, -1, 0, 0, 2}, {-7, 3, 0, 0, 2}, true},  // max 0, hi not 0: unbounded
        {{1, -1, 0, 0, 0}, {1, -1, 0, 0, 0}, false}, // max 0 and hi 0: none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.value << " vs " << c.b.value << " hi " << c.a.hi;
    }
}

TEST(MappedValue, MapsOntoItsRangeBothWays) {
    // The members are value, min, max, lo and hi. A quarter of the way from 0 to 2 is 0.5; counted
    // from the top it is 2 - 0.5 = 1.5.
    const MappedValue v{25, 0, 100, 0, 2};
    EXPECT_FLOAT_EQ(v.mapped(), 0.5f);
    EXPECT_FLOAT_EQ(v.mapped(true), 1.5f);
    // A falling slider range, as the grain record's resolution factor has.
    const MappedValue falling{75, 100, 0, 0.1f, 16};
    // Both differences are negative, so the position is again 0.25 and the result is 0.25 * 15.9 +
    // 0.1 = 4.075.
    EXPECT_FLOAT_EQ(falling.mapped(), (16 - 0.1f) * (75 - 100) / (0 - 100) + 0.1f);
}

TEST(Remap, MapsLinearlyWithoutClamping) {
    struct Case {
        // Holds the value, the two ends of the input range and the two ends of the output range,
        // in that order.
        float operand[5];
        bool from_max;
        float result;
    };
    // Counting from the maximum subtracts the distance from the upper end: 0.25 gives 20 - 2.5 =
    // 17.5. Positions outside the range continue the line, so 2 gives 30, and -1 from the maximum
    // gives 20 + 10 = 30.
    const Case cases[] = {
        {{0.5f, 0, 1, 10, 20}, false, 15},
        {{0.5f, 0, 1, 10, 20}, true, 15},
        {{0.25f, 0, 1, 10, 20}, false, 12.5f},
        {{0.25f, 0, 1, 10, 20}, true, 17.5f},
        {{2, 0, 1, 10, 20}, false, 30},
        {{-1, 0, 1, 10, 20}, true, 30},
        // An empty input range has no position in it: the start of the output range.
        {{0.5f, 1, 1, 10, 20}, false, 10},
        {{0.5f, 1, 1, 10, 20}, true, 10},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(morvanta::utils::remap(c.operand, c.from_max), c.result)
            << c.operand[0] << " in [" << c.operand[1] << ", " << c.operand[2] << "] "
            << c.from_max;
    }
    // Shows that the form with separate arguments can be evaluated at compile time.
    static_assert(morvanta::utils::remap(0.5f, 0, 1, 0, 2, false) == 1.0f);
}

// The class version stands only in the first cut, since it is written once for each type in a
// document. The mapped value has none, and its lo and hi are not stored.
constexpr const char* kCutDocument = R"({
    "first": {
        "cereal_class_version": 1,
        "value": 50.0,
        "min": 0.0,
        "max": 100.0
    },
    "second": {
        "value": -2.5,
        "min": -10.0,
        "max": 10.0
    },
    "mapped": {
        "value": 25.0,
        "min": 0.0,
        "max": 100.0
    }
})";

TEST(SliderValuesJson, WritesTheGoldenDocument) {
    const auto text = morvanta::write_json([](morvanta::JsonOutputArchive& ar) {
        ar(cereal::make_nvp("first", Cut{50, 0, 100}),
           cereal::make_nvp("second", Cut{-2.5f, -10, 10}),
           cereal::make_nvp("mapped", MappedValue{25, 0, 100, 0, 2}));
    });
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kCutDocument);
}

TEST(SliderValuesJson, MappedValueKeepsTheRangeItMapsTo) {
    Cut first, second;
    // The 3 and 7 are not in the document and must survive the read, while the value and its
    // bounds are replaced.
    MappedValue mapped{0, 0, 1, 3, 7};
    const auto error = morvanta::read_json(kCutDocument, [&](morvanta::JsonInputArchive& ar) {
        ar(cereal::make_nvp("first", first), cereal::make_nvp("second", second),
           cereal::make_nvp("mapped", mapped));
    });
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_EQ(second.value, -2.5f);
    EXPECT_EQ(second.min, -10.0f);
    EXPECT_EQ(mapped.value, 25.0f);
    EXPECT_EQ(mapped.max, 100.0f);
    EXPECT_EQ(mapped.lo, 3.0f);
    EXPECT_EQ(mapped.hi, 7.0f);
}

// The first cut in a document has to carry the class version; only later ones may leave it out.
// The cut keeps its old value when the read fails.
TEST(SliderValuesJson, ACutWithoutItsClassVersionFailsToLoad) {
    Cut cut{1, 2, 3};
    const auto error =
        morvanta::record_from_json(R"({"cut": {"value": 5, "min": 0, "max": 10}})", "cut", cut);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_EQ(error.message(),
              "JSON Parsing failed - provided NVP (cereal_class_version) not found");
    EXPECT_EQ(cut.value, 1.0f);
}

} // namespace
