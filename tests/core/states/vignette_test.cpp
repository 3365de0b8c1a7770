// Vignette record: its JSON form, the unnamed pairs read by position, and broken documents.
#include "core/states/vignette.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::Vignette;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// The layout matters as much as the values. The golden test compares this text character by
// character, and several edits below search for pieces of it that span a line break and its
// indentation. After a change to a default, a member or the spacing, those search strings have to
// be changed along with it.
constexpr const char* kDefaultDocument = R"({
    "vignette": {
        "cereal_class_version": 2,
        "enabled": false,
        "mask_view": {
            "mode": false,
            "level": 1.0
        },
        "gradient": {
            "value0": {
                "value": 50.0,
                "min": 0.0,
                "max": 100.0
            },
            "value1": {
                "value": 100.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "exposure": {
            "value": -0.25,
            "min": -2.0,
            "max": 2.0
        },
        "position": {
            "coord": {
                "value0": 0.0,
                "value1": 0.0
            },
            "in_progress": false
        },
        "ratio": {
            "value": 0.0,
            "min": -100.0,
            "max": 100.0
        },
        "opacity": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        }
    }
})";

TEST(Vignette, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(Vignette{}, "vignette");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

TEST(Vignette, ReadsBackWhatItWrote) {
    Vignette written;
    // The values set here differ from the defaults (size 20 against 50, ratio -40 against 0), so a
    // member lost on the way would show up as its default. They are also exact in binary, which
    // lets the checks below compare floats for equality after a trip through decimal text.
    written.enabled = true;
    written.mask_view.mode = true;
    written.gradient.size.value = 20;
    written.gradient.feather.value = 70;
    written.exposure.value = 1.5f;
    written.position = {{-0.5f, 0.75f}, true};
    written.ratio.value = -40;
    const auto text = morvanta::record_to_json(written, "vignette");
    ASSERT_TRUE(text.has_value());

    Vignette read;
    const auto error = morvanta::record_from_json(*text, "vignette", read);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(read.enabled);
    EXPECT_TRUE(read.mask_view.mode);
    EXPECT_EQ(read.gradient.size.value, 20.0f);
    EXPECT_EQ(read.gradient.feather.value, 70.0f);
    EXPECT_EQ(read.exposure.value, 1.5f);
    EXPECT_EQ(read.position.coord.x, -0.5f);
    EXPECT_EQ(read.position.coord.y, 0.75f);
    EXPECT_TRUE(read.position.in_progress);
    EXPECT_EQ(read.ratio.value, -40.0f);
}

TEST(Vignette, UnnamedPairsAreTakenInOrderWhateverTheirNames) {
    // Each search text runs on from the name to the slider's first value, because the names alone
    // are not unique: the coordinates use "value0" and "value1" too.
    const std::string gradient_names[2] = {"\"value0\": {\n                \"value\": 50.0",
                                           "\"value1\": {\n                \"value\": 100.0"};
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    };
    // Reading by name would go wrong in each case: "a" and "b" would not be found, swapped names
    // would give size 90 and feather 10, and a name used twice could not tell the two sliders
    // apart. By position, size is 10 and feather 90 throughout.
    const Case cases[] = {
        {"other names", "a", "b"},
        {"swapped names", "value1", "value0"},
        {"the same name twice", "x", "x"},
    };
    for (const auto& c : cases) {
        auto document = replaced(kDefaultDocument, gradient_names[0],
                                 std::string("\"") + c.first + "\": {\n\"value\": 10.0");
        // With swapped names the first slider is already called "value1" here. This search still
        // passes over it, since it expects indentation before "value" and the text just written
        // has none.
        document = replaced(document, gradient_names[1],
                            std::string("\"") + c.second + "\": {\n\"value\": 90.0");
        document = replaced(document, "\"value0\": 0.0,\n                \"value1\": 0.0",
                            std::string("\"") + c.first + "\": 0.25, \"" + c.second + "\": -1");
        Vignette read;
        const auto error = morvanta::record_from_json(document, "vignette", read);
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_EQ(read.gradient.size.value, 10.0f) << c.name;
        EXPECT_EQ(read.gradient.feather.value, 90.0f) << c.name;
        EXPECT_EQ(read.position.coord.x, 0.25f) << c.name;
        EXPECT_EQ(read.position.coord.y, -1.0f) << c.name;
    }
}

TEST(Vignette, EveryVersionReadsTheSameMembers) {
    struct Case {
        const char* name;
        std::string document;
        const char* message; // nullptr: reads
    };
    const std::string good = kDefaultDocument;
    // The class version has to be present, but its number changes nothing: 0, 1 and 5 read alike,
    // and the ratio is required even in version 1. The messages are compared whole, so a change in
    // cereal's wording fails these cases.
    const Case cases[] = {
        {"version 0", with_version(good, 0), nullptr},
        {"version 1", with_version(good, 1), nullptr},
        {"a newer version", with_version(good, 5), nullptr},
        {"no class version", without(good, "cereal_class_version"),
         "JSON Parsing failed - provided NVP (cereal_class_version) not found"},
        {"version 1 without the ratio", with_version(without(good, "ratio"), 1),
         "JSON Parsing failed - provided NVP (ratio) not found"},
        {"without the position's flag", without(good, "in_progress", 3),
         "JSON Parsing failed - provided NVP (in_progress) not found"},
    };
    for (const auto& c : cases) {
        Vignette target;
        // The document holds false, so this one flag tells both outcomes apart: a successful read
        // turns it off, a failed one must leave it on. As "enabled" comes before "ratio" and
        // "position" in the document, filling the target directly could already have cleared it
        // when the missing member is noticed.
        target.enabled = true;
        const auto error = morvanta::record_from_json(c.document, "vignette", target);
        if (c.message) {
            EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_TRUE(target.enabled) << c.name;
        } else {
            EXPECT_FALSE(error.code) << c.name << ": " << error.message();
            EXPECT_FALSE(target.enabled) << c.name;
        }
    }
}

TEST(Vignette, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // Where a whole object is replaced, its old body stays under a spare name ("g" or "m"), so the
    // text is still valid JSON and the fault lies in the member's type or count. NaN already fails
    // in the parser. -3.5e38 fits a double but lies beyond the largest float, about 3.4e38, so the
    // range check has to catch it.
    const Case cases[] = {
        {"one gradient slider only", without(good, "value1", 3), "No more objects in input"},
        {"one coordinate only",
         replaced(good, "\"value0\": 0.0,\n                \"value1\": 0.0", "\"value0\": 0.0"),
         "No more objects in input"},
        {"empty array for the gradient",
         replaced(good, "\"gradient\": {", "\"gradient\": [], \"g\": {"),
         "No more objects in input"},
        {"text for a coordinate", replaced(good, "\"value0\": 0.0", "\"value0\": \"0\""),
         "IsNumber"},
        {"number for the mask view",
         replaced(good, "\"mask_view\": {", "\"mask_view\": 0, \"m\": {"), "IsObject"},
        {"NaN literal", replaced(good, "-0.25", "NaN"), "JSON parse error"},
        {"beyond a float", replaced(good, "-0.25", "-3.5e38"), "out of the range of a float"},
    };
    for (const auto& c : cases) {
        Vignette target;
        // The document's coordinates are 0.0 unless a case edits them, so 0.5 survives only if the
        // failed read wrote nothing here.
        target.position.coord = {0.5f, 0.5f};
        const auto error = morvanta::record_from_json(c.document, "vignette", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.position.coord.x, 0.5f) << c.fault;
    }
}

} // namespace
