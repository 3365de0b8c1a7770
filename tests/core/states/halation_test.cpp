// Halation record: its JSON form, the smoothness gate and the tolerant preset comparison.
#include "core/states/halation.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using morvanta::states::Halation;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// The writer's output is compared with this text character for character, so member order,
// indentation and the form of numbers such as `1080.0` all count. The order also steers the edits
// below, because `replaced` changes only the first match.
constexpr const char* kDefaultDocument = R"({
    "halation": {
        "cereal_class_version": 3,
        "enabled": false,
        "basic_size": 1080.0,
        "mask_view": {
            "mode": false,
            "level": 1.0
        },
        "exposure": {
            "threshold": {
                "value": 80.0,
                "min": 0.0,
                "max": 100.0
            },
            "low": {
                "value": 0.0,
                "min": 0.0,
                "max": 100.0
            },
            "high": {
                "value": 80.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "local_diffusion": {
            "value": 15.0,
            "min": 0.0,
            "max": 100.0
        },
        "hue": {
            "value": 50.0,
            "min": 0.0,
            "max": 100.0
        },
        "power": {
            "value": 40.0,
            "min": 0.0,
            "max": 100.0
        },
        "blue_compensation": {
            "value": 0.0,
            "min": 0.0,
            "max": 100.0
        },
        "global_diffusion": {
            "value": 15.0,
            "min": 0.0,
            "max": 100.0
        },
        "opacity": {
            "value": 80.0,
            "min": 0.0,
            "max": 100.0
        },
        "smoothness": {
            "value": 0.0,
            "min": 0.0,
            "max": 100.0
        }
    }
})";

// The default document of the given version, optionally without its last member.
std::string document(int version, bool with_smoothness) {
    // Each step parses the text and prints it again with four-space indentation, so the result
    // keeps the layout of the golden text. The version that gets set is the first one in the
    // document, here the record's own.
    const std::string text = with_version(kDefaultDocument, version);
    return with_smoothness ? text : without(text, "smoothness");
}

TEST(Halation, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(Halation{}, "halation");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

// The working height divides the radii, and the diffusion sliders set blur radii.
TEST(Halation, ValuesThatSizeOrDivideAreBroughtIntoRange) {
    std::string text = replaced(kDefaultDocument, "\"basic_size\": 1080.0", "\"basic_size\": 0");
    // Two sliders hold 15.0, and only the first match, `local_diffusion`, becomes 9000.
    // `global_diffusion` keeps 15 and shows at the end that a value in range passes unchanged.
    text = replaced(text, "\"value\": 15.0", "\"value\": 9000");
    text = replaced(text, "\"value\": 40.0", "\"value\": -30");
    Halation target;
    // Numbers out of range are no read error: 0, 9000 and -30 come back as 1, 100 and 0, the size
    // by its floor and the sliders by their stored max and min.
    const auto error = morvanta::record_from_json(text, "halation", target);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_EQ(target.basic_size, 1.0f);
    EXPECT_EQ(target.local_diffusion.value, 100.0f);
    EXPECT_FLOAT_EQ(target.local_diffusion.mapped(), 16.0f);
    EXPECT_EQ(target.power.value, 0.0f);
    EXPECT_EQ(target.global_diffusion.value, 15.0f);
}

TEST(Halation, ReadsBackWhatItWroteAndKeepsTheMappingRanges) {
    Halation written;
    written.enabled = true;
    written.basic_size = 2160;
    written.mask_view = {true, 0.5f};
    written.exposure.low.value = 12;
    // The five numbers are value, min, max, lo and hi. Here lo 7 and hi 8 differ from the defaults
    // -0.5 and 2, so the checks below can tell a stored mapping range from the target's own.
    written.power = {90, -10, 110, 7, 8};
    written.smoothness.value = 33;
    const auto text = morvanta::record_to_json(written, "halation");
    ASSERT_TRUE(text.has_value());

    Halation read;
    const auto error = morvanta::record_from_json(*text, "halation", read);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.basic_size, 2160.0f);
    EXPECT_TRUE(read.mask_view.mode);
    EXPECT_EQ(read.mask_view.level, 0.5f);
    EXPECT_EQ(read.exposure.low.value, 12.0f);
    EXPECT_EQ(read.power.value, 90.0f);
    EXPECT_EQ(read.power.min, -10.0f);
    EXPECT_EQ(read.power.max, 110.0f);
    // lo and hi are not stored: they stay those of the record read into.
    EXPECT_EQ(read.power.lo, -0.5f);
    EXPECT_EQ(read.power.hi, 2.0f);
    EXPECT_EQ(read.smoothness.value, 33.0f);
    EXPECT_TRUE(read.include);
}

TEST(Halation, SmoothnessIsReadFromVersionTwo) {
    struct Case {
        int version;
        bool with_smoothness;
        bool ok;
        float smoothness; // after reading into a target holding 33
    };
    // The document holds smoothness 0 and the target starts with 33, so 0 afterwards means the
    // member was read and 33 that it was left alone. Below version 2 the member is skipped even
    // when present; from version 2 on its absence is an error, and version 7 reads by the same
    // rule.
    const Case cases[] = {
        {0, false, true, 33.0f}, {1, false, true, 33.0f},  {1, true, true, 33.0f},
        {2, true, true, 0.0f},   {2, false, false, 33.0f}, {3, false, false, 33.0f},
        {7, true, true, 0.0f},
    };
    for (const auto& c : cases) {
        Halation target;
        target.smoothness.value = 33;
        // The document says `enabled` is false, so true after the read shows that nothing was
        // taken from it.
        target.enabled = true;
        const auto error =
            morvanta::record_from_json(document(c.version, c.with_smoothness), "halation", target);
        const std::string name = "version " + std::to_string(c.version) +
                                 (c.with_smoothness ? " with" : " without") + " smoothness";
        EXPECT_EQ(!error.code, c.ok) << name << ": " << error.message();
        if (!c.ok) {
            EXPECT_EQ(error.message(), "JSON Parsing failed - provided NVP (smoothness) not found")
                << name;
        }
        EXPECT_EQ(target.smoothness.value, c.smoothness) << name;
        // Halation does not reset before reading; a failed read changes nothing.
        EXPECT_EQ(target.enabled, !c.ok) << name;
    }
}

TEST(Halation, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // The mask view row moves the old object to a member `x`, which keeps the braces balanced.
    // 1e39 is a proper JSON number but exceeds the largest float, about 3.4e38. The slider bound
    // row matches a line break plus sixteen spaces, so it depends on the layout of the golden text
    // and hits `threshold`.
    const Case cases[] = {
        {"missing nested member", replaced(good, "\"level\": 1.0", "\"levels\": 1.0"),
         "provided NVP (level) not found"},
        {"missing group", replaced(good, "\"exposure\"", "\"exposures\""),
         "provided NVP (exposure) not found"},
        {"missing slider bound",
         replaced(good, "\"min\": 0.0,\n                \"max\"", "\"max\""),
         "provided NVP (min) not found"},
        {"number for the mask view",
         replaced(good, "\"mask_view\": {", "\"mask_view\": 1, \"x\": {"), "IsObject"},
        {"text for a float", replaced(good, "1080.0", "\"1080\""), "IsNumber"},
        {"number for a bool", replaced(good, "\"mode\": false", "\"mode\": 0"), "IsBool"},
        {"NaN literal", replaced(good, "1080.0", "NaN"), "JSON parse error"},
        {"beyond a float", replaced(good, "1080.0", "1e39"), "out of the range of a float"},
        {"text inside the exposure group", replaced(good, "\"value\": 80.0", "\"value\": \"80\""),
         "IsNumber"},
    };
    for (const auto& c : cases) {
        Halation target;
        // 77 is neither the default nor the document's 1080. `basic_size` stands ahead of the mask
        // view and the sliders in the text, so a reader that stored members as it went would leave
        // 1080 here when a later one fails.
        target.basic_size = 77;
        const auto error = morvanta::record_from_json(c.document, "halation", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.basic_size, 77.0f) << c.fault;
    }
}

TEST(Halation, ComparesTheSlidersTolerantlyAndIgnoresSwitchesAndMaskDisplay) {
    // `apply` is a plain function pointer, which only lambdas without captures convert to. Being
    // constexpr, this NaN can be used in such a lambda without capturing it.
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* change;
        void (*apply)(Halation&);
        bool equal;
    };
    // The basic size is compared exactly: floats near 1080 are about 0.00012 apart, so 1080.0001f
    // is the very next float and already counts as different. The sliders take part with value,
    // min and max, as the `high` and `hue` rows show, while a change of lo alone makes no
    // difference.
    const Case cases[] = {
        {"nothing", [](Halation&) {}, true},
        {"include", [](Halation& h) { h.include = false; }, true},
        {"enabled", [](Halation& h) { h.enabled = true; }, true},
        {"mask view",
         [](Halation& h) {
             h.mask_view = {true, 0.25f};
         },
         true},
        {"basic size by 0.0001", [](Halation& h) { h.basic_size = 1080.0001f; }, false},
        {"basic size NaN", [](Halation& h) { h.basic_size = kNan; }, false},
        // hi 1 / max 100 gives a tolerance of 0.005.
        {"threshold within", [](Halation& h) { h.exposure.threshold.value += 0.004f; }, true},
        {"threshold beyond", [](Halation& h) { h.exposure.threshold.value += 0.006f; }, false},
        {"low", [](Halation& h) { h.exposure.low.value = 1; }, false},
        {"high", [](Halation& h) { h.exposure.high.max = 99; }, false},
        {"local diffusion", [](Halation& h) { h.local_diffusion.value = 16; }, false},
        {"hue", [](Halation& h) { h.hue.min = 1; }, false},
        {"power", [](Halation& h) { h.power.value = 41; }, false},
        {"smoothness", [](Halation& h) { h.smoothness.value = 1; }, false},
        {"blue compensation", [](Halation& h) { h.blue_compensation.value = 1; }, false},
        {"global diffusion", [](Halation& h) { h.global_diffusion.value = 1; }, false},
        {"opacity", [](Halation& h) { h.opacity.value = 81; }, false},
        {"mapping range alone", [](Halation& h) { h.opacity.lo = 0.5f; }, true},
    };
    for (const auto& c : cases) {
        Halation changed;
        c.apply(changed);
        EXPECT_EQ(changed == Halation{}, c.equal) << c.change;
        EXPECT_EQ(Halation{} == changed, c.equal) << c.change;
    }

    // The tolerance comes from the left operand: a wide hue range on the left accepts a value
    // that a narrow one on the right does not.
    Halation wide, narrow;
    wide.hue = {50, 0, 100, 0, 100}; // tolerance 0.5
    // With hi 1 and max 100 the tolerance is 0.005. The values 50.3 and 50 differ by 0.3, which
    // lies inside 0.5 but far outside 0.005, so this equality is not symmetric and swapping the
    // operands can change the result.
    narrow.hue = {50.3f, 0, 100, 0, 1};
    EXPECT_TRUE(wide == narrow);
    EXPECT_FALSE(narrow == wide);
}

} // namespace
