// Film breath and gate weave records: their JSON form, the time curves written as version 0,
// and the include flag that no document can set.
#include "core/states/film_breath.h"
#include "core/states/gate_weave.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::FilmBreath;
using morvanta::states::GateWeave;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// What a default FilmBreath prints. Its four sliders carry no class version and show just value,
// min and max. Tests below replace and cut snippets of this text, so its spacing matters to them
// as well as to the comparison.
constexpr const char* kFilmBreathDocument = R"({
    "film_breath": {
        "cereal_class_version": 2,
        "enabled": false,
        "period": 3,
        "length": 24,
        "exposure": {
            "value": 10.0,
            "min": 0.0,
            "max": 100.0
        },
        "contrast": {
            "value": 10.0,
            "min": 0.0,
            "max": 100.0
        },
        "color": {
            "value": 10.0,
            "min": 0.0,
            "max": 100.0
        },
        "impact": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        }
    }
})";

// The first time curve of the document carries version 0; the other two carry none.
constexpr const char* kGateWeaveDocument = R"({
    "gate_weave": {
        "cereal_class_version": 2,
        "enabled": false,
        "auto_zoom": true,
        "period": 3,
        "length": 24,
        "scale": 1.0,
        "translate_x": 0.0,
        "translate_y": 0.0,
        "angle": 0.0,
        "translate_curve_x": {
            "cereal_class_version": 0,
            "impact": {
                "value": 10.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "translate_curve_y": {
            "impact": {
                "value": 10.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "rotate": {
            "impact": {
                "value": 5.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "impact": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        }
    }
})";

// Whole texts are compared, so the order of members, the defaults and the places where a class
// version appears are all fixed here.
TEST(Motion, WritesTheGoldenDocuments) {
    const auto breath = morvanta::record_to_json(FilmBreath{}, "film_breath");
    ASSERT_TRUE(breath.has_value()) << breath.error().message();
    EXPECT_EQ(*breath, kFilmBreathDocument);
    const auto weave = morvanta::record_to_json(GateWeave{}, "gate_weave");
    ASSERT_TRUE(weave.has_value()) << weave.error().message();
    EXPECT_EQ(*weave, kGateWeaveDocument);
}

// Reads into fresh records: the document turns `enabled` on, and `include`, which it does not
// mention, still has to be false afterwards.
TEST(Motion, ADocumentThatSwitchesThemOnLeavesTheirStagesUnbuilt) {
    FilmBreath breath;
    auto error = morvanta::record_from_json(
        replaced(replaced(kFilmBreathDocument, "\"enabled\": false", "\"enabled\": true"),
                 "\"period\": 3", "\"period\": 5"),
        "film_breath", breath);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(breath.enabled);
    EXPECT_FALSE(breath.include);
    EXPECT_EQ(breath.period, 5);

    GateWeave weave;
    error = morvanta::record_from_json(
        replaced(replaced(kGateWeaveDocument, "\"enabled\": false", "\"enabled\": true"),
                 "\"value\": 5.0", "\"value\": 60.0"),
        "gate_weave", weave);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(weave.enabled);
    EXPECT_FALSE(weave.include);
    // The text holds a slider's value, min and max but not `hi`, so the value moves from 5 to 60
    // while `hi` stays 0.01.
    EXPECT_EQ(weave.rotate.impact.value, 60.0f);
    // The curve's mapping range stays the one the owner gave it.
    EXPECT_EQ(weave.rotate.impact.hi, 0.01f);
    EXPECT_EQ(weave.translate_curve_x.impact.hi, 0.0025f);
}

// The version number changes nothing in either record: documents numbered below and above the
// current 2 read alike, and a member missing from version 1 is an error there too.
TEST(Motion, EveryVersionReadsTheSameMembers) {
    struct Case {
        const char* name;
        std::string document;
        const char* missing; // nullptr: reads
    };
    const std::string breath = kFilmBreathDocument;
    const std::string weave = kGateWeaveDocument;
    // A 3 passed to `without` goes with a member that sits in the third level of objects, inside a
    // curve; `impact` also exists one level up, as the record's own slider. The last row takes the
    // version from `translate_curve_x`, the first curve, and the reader does not go on without it,
    // although the other two curves carry none.
    const Case cases[] = {
        {"breath version 1", with_version(breath, 1), nullptr},
        {"breath version 8", with_version(breath, 8), nullptr},
        {"breath without period", with_version(without(breath, "period"), 1), "period"},
        {"breath without color", without(breath, "color"), "color"},
        {"weave version 0", with_version(weave, 0), nullptr},
        {"weave version 3", with_version(weave, 3), nullptr},
        {"weave without auto zoom", with_version(without(weave, "auto_zoom"), 1), "auto_zoom"},
        {"weave without a curve", without(weave, "rotate"), "rotate"},
        {"weave without a curve's slider", without(weave, "impact", 3), "impact"},
        {"weave without the curve version", without(weave, "cereal_class_version", 3),
         "cereal_class_version"},
    };
    for (const auto& c : cases) {
        FilmBreath breath_target;
        GateWeave weave_target;
        // 99 is not the documents' 24, so `length` shows afterwards whether the record was taken
        // over.
        breath_target.length = weave_target.length = 99;
        const bool is_breath = c.document.find("film_breath") != std::string::npos;
        const auto error =
            is_breath ? morvanta::record_from_json(c.document, "film_breath", breath_target)
                      : morvanta::record_from_json(c.document, "gate_weave", weave_target);
        const int length = is_breath ? breath_target.length : weave_target.length;
        if (c.missing) {
            // The whole message is compared, so the name in it has to be the missing member's and
            // not that of an enclosing one.
            EXPECT_EQ(error.message(), std::string("JSON Parsing failed - provided NVP (") +
                                           c.missing + ") not found")
                << c.name;
            // `rotate` comes after `length`, so by the time its lack is noticed `length` has been
            // passed, and the target still keeps 99.
            EXPECT_EQ(length, 99) << c.name;
        } else {
            EXPECT_FALSE(error.code) << c.name << ": " << error.message();
            EXPECT_EQ(length, 24) << c.name;
        }
    }
}

TEST(Motion, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string weave = kGateWeaveDocument;
    // Each edit but the last leaves text that parses, so those rows fail on a member's type or
    // range: 2.5 is not cut to 2, and -3000000000 lies below an int's -2147483648. Where `rotate`
    // becomes a number, the added `r` takes over its braces.
    const Case cases[] = {
        {"fraction for the period", replaced(weave, "\"period\": 3", "\"period\": 2.5"),
         "kIntFlag"},
        {"length beyond 32 bits", replaced(weave, "\"length\": 24", "\"length\": -3000000000"),
         "kIntFlag"},
        {"number for a curve", replaced(weave, "\"rotate\": {", "\"rotate\": 0.01, \"r\": {"),
         "IsObject"},
        {"text for the angle", replaced(weave, "\"angle\": 0.0", "\"angle\": \"0\""), "IsNumber"},
        {"number for auto zoom", replaced(weave, "\"auto_zoom\": true", "\"auto_zoom\": 1"),
         "IsBool"},
        {"infinite literal", replaced(weave, "\"scale\": 1.0", "\"scale\": Infinity"),
         "JSON parse error"},
    };
    for (const auto& c : cases) {
        GateWeave target;
        // The document has 1, and `scale` stands before `angle` and the curves, so the rows that
        // break those would leave 1 here if members went straight into the target.
        target.scale = 2;
        const auto error = morvanta::record_from_json(c.document, "gate_weave", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.scale, 2.0f) << c.fault;
    }
}

} // namespace
