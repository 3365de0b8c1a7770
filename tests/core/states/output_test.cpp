// Output record with its view overlays and its colour profile: its JSON form, the members later
// versions added, and the clipping levels that no document carries.
#include "core/states/output.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::Output;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// What a default Output prints. The three class versions, 5, 3 and 1, differ, which lets the tests
// find each by its number in the text; if two became equal, such an edit could reach the wrong
// object. `low`, `high` and `include` are not written.
constexpr const char* kDefaultDocument = R"({
    "output": {
        "cereal_class_version": 5,
        "false_colors": {
            "cereal_class_version": 3,
            "enabled": false,
            "scale_enabled": true
        },
        "opacity": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "space_active": true,
        "clipping_colors": {
            "cereal_class_version": 1,
            "enabled": false
        },
        "color_profile": ""
    }
})";

// Every switch the opposite of its default, the opacity at 40 and a profile chosen.
const std::string kSwitchedDocument = replaced(
    replaced(replaced(replaced(replaced(replaced(kDefaultDocument, "\"enabled\": false",
                                                 "\"enabled\": true"),
                                        "\"scale_enabled\": true", "\"scale_enabled\": false"),
                               "\"value\": 100.0", "\"value\": 40.0"),
                      "\"space_active\": true", "\"space_active\": false"),
             "\"enabled\": false", "\"enabled\": true"),
    "\"color_profile\": \"\"", "\"color_profile\": \"Wide\"");

// The output version is the first class version of the document, the false colours' the second.
std::string with_versions(const std::string& text, int output, int false_colors) {
    // The output version is set first, then the false colours' is found by its default of 3. Calls
    // that make the output version 3 leave the false colours at 3 too, because the search would
    // then meet the output's version first.
    return replaced(with_version(text, output), "\"cereal_class_version\": 3",
                    "\"cereal_class_version\": " + std::to_string(false_colors));
}

TEST(Output, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(Output{}, "output");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

TEST(Output, LaterMembersAreReadOnlyFromTheVersionsThatHaveThem) {
    // Starts from the switched document, so a later member that is read by mistake shows up as a
    // changed value. `color_profile` stays in the text as "Wide", and version 1 passes over it.
    const std::string v1 =
        with_versions(without(without(kSwitchedDocument, "clipping_colors"), "space_active"), 1, 3);
    struct Case {
        const char* name;
        std::string document;
        const char* missing; // nullptr: reads
        // Values expected after a successful read. Rows that name a missing member leave them out,
        // so they are false and null there.
        bool space_active, clipping, scale_enabled;
        const char* color_profile;
    };
    // The target holds the defaults, so a member kept shows its default.
    const Case cases[] = {
        {"output version 1 holds only false colours and opacity", v1, nullptr, true, false, false,
         ""},
        {"output version 1 ignores the later members", with_versions(kSwitchedDocument, 1, 3),
         nullptr, true, false, false, ""},
        {"output version 2 reads space_active", with_versions(kSwitchedDocument, 2, 3), nullptr,
         false, false, false, ""},
        {"output version 3 reads the clipping view", with_versions(kSwitchedDocument, 3, 3),
         nullptr, false, true, false, ""},
        {"false colours version 1 keeps scale_enabled", with_versions(kSwitchedDocument, 4, 1),
         nullptr, false, true, true, ""},
        {"false colours version 1 without scale_enabled",
         with_versions(without(kSwitchedDocument, "scale_enabled", 3), 4, 1), nullptr, false, true,
         true, ""},
        {"output version 4 keeps the image's own profile",
         with_versions(without(kSwitchedDocument, "color_profile"), 4, 3), nullptr, false, true,
         false, ""},
        {"output version 5 reads the colour profile", with_versions(kSwitchedDocument, 5, 3),
         nullptr, false, true, false, "Wide"},
        {"newer versions", with_versions(kSwitchedDocument, 6, 9), nullptr, false, true, false,
         "Wide"},
        {"output version 2 requires space_active",
         with_versions(without(kSwitchedDocument, "space_active"), 2, 3), "space_active"},
        {"output version 3 requires the clipping view",
         with_versions(without(kSwitchedDocument, "clipping_colors"), 3, 3), "clipping_colors"},
        {"output version 5 requires the colour profile",
         with_versions(without(kSwitchedDocument, "color_profile"), 5, 3), "color_profile"},
        {"false colours version 2 requires scale_enabled",
         with_versions(without(kSwitchedDocument, "scale_enabled", 3), 4, 2), "scale_enabled"},
        {"every version requires the opacity", with_versions(without(v1, "opacity"), 1, 1),
         "opacity"},
    };
    // Against the defaults, `space_active` turns false from output version 2 on, the clipping view
    // turns true from 3 on, and the profile becomes "Wide" from 5 on. `scale_enabled` follows the
    // false colours' own version, turning false from 2 on, whatever the output's is. Output
    // version 4 with false colours version 1 thus gives false, true, true and an empty profile.
    for (const auto& c : cases) {
        Output target;
        const auto error = morvanta::record_from_json(c.document, "output", target);
        if (c.missing) {
            EXPECT_EQ(error.message(), std::string("JSON Parsing failed - provided NVP (") +
                                           c.missing + ") not found")
                << c.name;
            // The document's opacity is 40 and stands before `space_active` and the members after
            // it, so reading has passed it when their lack shows; the target keeps its 100.
            EXPECT_EQ(target.opacity.value, 100.0f) << c.name;
            // Skips the checks below, because `color_profile` is null in these rows and cannot be
            // compared with a std::string.
            continue;
        }
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_TRUE(target.false_colors.enabled) << c.name;
        EXPECT_EQ(target.opacity.value, 40.0f) << c.name;
        EXPECT_EQ(target.space_active, c.space_active) << c.name;
        EXPECT_EQ(target.clipping_colors.enabled, c.clipping) << c.name;
        EXPECT_EQ(target.false_colors.scale_enabled, c.scale_enabled) << c.name;
        EXPECT_EQ(target.color_profile, c.color_profile) << c.name;
    }
}

TEST(Output, ClippingLevelsAndIncludeFlagsNeverComeFromADocument) {
    Output target;
    target.include = false;
    target.false_colors.include = false;
    target.clipping_colors.low = 0.25f;
    const auto written = morvanta::record_to_json(target, "output");
    ASSERT_TRUE(written.has_value());
    // Searches the whole text for the letters, so a new member whose name merely contains `low` or
    // `include` would fail here too.
    EXPECT_EQ(written->find("low"), std::string::npos) << *written;
    EXPECT_EQ(written->find("include"), std::string::npos) << *written;

    // Only the clipping view has version 1, so the extra members land in that object. They are
    // skipped as unknown names, and the read succeeds.
    const auto document =
        replaced(kDefaultDocument, "\"cereal_class_version\": 1,",
                 "\"cereal_class_version\": 1, \"low\": 0.5, \"high\": 0.6, \"include\": true,");
    ASSERT_FALSE(morvanta::record_from_json(document, "output", target).code);
    EXPECT_EQ(target.clipping_colors.low, 0.25f);
    // The document offers 0.6; 250/255, about 0.98, is what the record started with.
    EXPECT_EQ(target.clipping_colors.high, 250.0f / 255.0f);
    EXPECT_FALSE(target.include);
    EXPECT_FALSE(target.false_colors.include);
    EXPECT_TRUE(target.clipping_colors.include);
}

TEST(Output, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // Each edit but the last leaves text that parses. Where `false_colors` becomes a number, the
    // added `f` takes over its braces, so the type is what fails. A class version is read as an
    // unsigned number, so -5 is refused before any member is chosen by it.
    const Case cases[] = {
        {"no class version for the false colours", without(good, "cereal_class_version", 3),
         "(cereal_class_version) not found"},
        {"number for the false colours",
         replaced(good, "\"false_colors\": {", "\"false_colors\": 1, \"f\": {"), "IsObject"},
        {"text for a switch", replaced(good, "\"space_active\": true", "\"space_active\": \"on\""),
         "IsBool"},
        {"number for the colour profile",
         replaced(good, "\"color_profile\": \"\"", "\"color_profile\": 7"), "IsString"},
        {"negative class version",
         replaced(good, "\"cereal_class_version\": 5", "\"cereal_class_version\": -5"),
         "kUintFlag"},
        {"truncated", good.substr(0, good.size() / 2), "JSON parse error"},
    };
    for (const auto& c : cases) {
        Output target;
        // The document has 100, and the opacity stands before `space_active` and `color_profile`,
        // so the rows that break those would leave 100 here if members went straight into the
        // target.
        target.opacity.value = 12;
        const auto error = morvanta::record_from_json(c.document, "output", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.opacity.value, 12.0f) << c.fault;
    }
}

} // namespace
