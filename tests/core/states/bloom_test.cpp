/*
 * Checks that a Bloom record goes to JSON and back unchanged, and how it treats odd input. One
 * golden document serves both as the expected output for a default record and as the source of the
 * input variants, each made by swapping a piece of its text. Reading is all or nothing: a missing
 * member or a wrong type gives an error and leaves the target as it was, while some out-of-range
 * numbers are pulled into range instead. The last test settles which fields count when two records
 * are compared.
 */
#include "core/states/bloom.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using morvanta::states::Bloom;

// Compared character for character with the writer's output, so indentation, member order and the
// form of numbers all count. The tests below also search it for snippets, so changing a value here
// can break them. The lo and hi of the sliders and the include flag are absent because they are
// not stored.
constexpr const char* kDefaultDocument = R"({
    "bloom": {
        "cereal_class_version": 2,
        "enabled": false,
        "mask_view": {
            "mode": false,
            "level": 1.0
        },
        "basic_size": 1080.0,
        "lights_mask_level": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "edges_mask": {
            "edge_radius": 5.0,
            "edge_width": 4.0,
            "edge_strength": 2.0,
            "details_radius": {
                "value": 50.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "bloom": {
            "thresholds": {
                "upper_value": 80.0,
                "min": 0.0,
                "max": 100.0
            },
            "diffusion_amount": {
                "value": 70.0,
                "min": 0.0,
                "max": 100.0
            },
            "brightness_amplify": {
                "value": 50.0,
                "min": 0.0,
                "max": 100.0
            },
            "inverse_mask": {
                "edge_radius": 32.0
            }
        },
        "falloff": {
            "value": 30.0,
            "min": 0.0,
            "max": 100.0
        },
        "saturation": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "impact": {
            "value": 60.0,
            "min": 0.0,
            "max": 100.0
        }
    }
})";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Bloom, WritesTheGoldenDocument) {
    // Any change to a default, a name or the order of members shows up here first.
    const auto text = morvanta::record_to_json(Bloom{}, "bloom");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

TEST(Bloom, ReadsBackWhatItWroteAndKeepsTheMappedRanges) {
    Bloom written;
    // The values set here differ from the defaults, so a member that was skipped in writing or
    // reading cannot pass unnoticed.
    written.enabled = true;
    written.mask_view = {true, 0.25f};
    written.basic_size = 720;
    written.edges_mask.edge_width = 6.5f;
    written.bloom.thresholds.upper_value = 42;
    written.bloom.diffusion_amount.value = 40;
    written.impact.value = 10;
    const auto text = morvanta::record_to_json(written, "bloom");
    ASSERT_TRUE(text.has_value());

    Bloom read;
    read.bloom.brightness_amplify.hi = 3.0f; // not stored: must survive the read
    const auto error = morvanta::record_from_json(*text, "bloom", read);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(read.enabled);
    EXPECT_TRUE(read.mask_view.mode);
    // Exact comparison works because 0.25, 6.5 and the whole numbers used here have exact float
    // forms.
    EXPECT_EQ(read.mask_view.level, 0.25f);
    EXPECT_EQ(read.basic_size, 720.0f);
    EXPECT_EQ(read.edges_mask.edge_width, 6.5f);
    EXPECT_EQ(read.bloom.thresholds.upper_value, 42.0f);
    EXPECT_EQ(read.impact.value, 10.0f);
    EXPECT_EQ(read.bloom.brightness_amplify.hi, 3.0f);
    // Not part of the document, so it keeps its default through the read.
    EXPECT_TRUE(read.include);
    // 40 of 0..100 onto the kept 0..1.
    EXPECT_FLOAT_EQ(read.diffusion_blur_radius(), 14.4f);
    // The slider's 40 of 100 becomes 0.4, and 0.4 * 12 gives 4.8. The blur radius above uses 36 in
    // place of 12, three times as much.
    EXPECT_FLOAT_EQ(read.bloom.diffusion_radius(), 4.8f);
}

TEST(Bloom, RadiiOfTheDefaults) {
    const Bloom bloom;
    // The default 70 of 100 maps to 0.7: 0.7 * 12 = 8.4 here and 0.7 * 36 = 25.2 below. The factor
    // 36 is the same as in the test above with a basic size of 720, so the size plays no part in
    // it.
    EXPECT_FLOAT_EQ(bloom.bloom.diffusion_radius(), 8.4f);
    EXPECT_FLOAT_EQ(bloom.diffusion_blur_radius(), 25.2f);
}

// Every member is required in every version; a newer version reads like the own.
TEST(Bloom, VersionsReadAlike) {
    struct Case {
        const char* name;
        std::string document;
        bool ok;
    };
    // Enabled is switched on because a default record has it off: the flag in the target then
    // tells whether the document was taken over.
    const std::string good = replaced(kDefaultDocument, "\"enabled\": false", "\"enabled\": true");
    // The version number does not relax anything: version 1 without impact is refused just as
    // version 2 would be. An unknown member such as glow is passed over.
    const Case cases[] = {
        {"version 1", replaced(good, "\"cereal_class_version\": 2", "\"cereal_class_version\": 1"),
         true},
        {"version 2", good, true},
        {"a newer version with an unknown member",
         replaced(good, "\"cereal_class_version\": 2", "\"cereal_class_version\": 5, \"glow\": 1"),
         true},
        {"version 1 without impact",
         replaced(replaced(good, "\"cereal_class_version\": 2", "\"cereal_class_version\": 1"),
                  ",\n        \"impact\"", ",\n        \"impact_old\""),
         false},
    };
    for (const auto& c : cases) {
        Bloom target;
        const auto error = morvanta::record_from_json(c.document, "bloom", target);
        EXPECT_EQ(!error.code, c.ok) << c.name << ": " << error.message();
        // Covers both outcomes at once: true after a good read, and still the default false after
        // a refused one.
        EXPECT_EQ(target.enabled, c.ok) << c.name;
    }
}

TEST(Bloom, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // Each document has a single fault. The one for a group puts the old braces under a new member
    // x, so the text remains valid JSON and fails on the type, not in the parser. 1e300 is a valid
    // JSON number too, but a float ends near 3.4e38.
    const Case cases[] = {
        {"no impact", replaced(good, "\"impact\"", "\"impakt\""),
         "JSON Parsing failed - provided NVP (impact) not found"},
        {"no mask level", replaced(good, "\"level\": 1.0", "\"lvl\": 1.0"),
         "provided NVP (level) not found"},
        {"no inverse mask radius", replaced(good, "\"edge_radius\": 32.0", "\"radius\": 32.0"),
         "provided NVP (edge_radius) not found"},
        {"no class version", replaced(good, "\"cereal_class_version\": 2,", ""),
         "provided NVP (cereal_class_version) not found"},
        {"text for a float", replaced(good, "1080.0", "\"1080\""), "IsNumber"},
        {"number for the mask mode", replaced(good, "\"mode\": false", "\"mode\": 0"), "IsBool"},
        {"number for a group",
         replaced(good, "\"inverse_mask\": {", "\"inverse_mask\": 3, \"x\": {"), "IsObject"},
        {"NaN", replaced(good, "1080.0", "NaN"), "JSON parse error"},
        {"beyond a float", replaced(good, "\"edge_width\": 4.0", "\"edge_width\": 1e300"),
         "out of the range of a float"},
    };
    for (const auto& c : cases) {
        Bloom target;
        // Neither the default nor the document's 60, so a target that was overwritten or reset
        // shows.
        target.impact.value = 1;
        const auto error = morvanta::record_from_json(c.document, "bloom", target);
        // All faults share the code 400, whether in the syntax, the type or the range; only the
        // message tells them apart.
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.impact.value, 1.0f) << c.fault;
    }
}

TEST(Bloom, ValuesThatSizeOrCountAreBroughtIntoRange) {
    // These numbers are well formed but make no sense as a size or an amount. They are corrected
    // without an error, unlike a number too large for a float, which is refused.
    std::string document =
        replaced(kDefaultDocument, "\"basic_size\": 1080.0", "\"basic_size\": -4");
    // The only slider at 70.0 is the diffusion amount, so this search hits the intended one.
    document = replaced(document, "\"value\": 70.0", "\"value\": 9000");
    document = replaced(document, "\"upper_value\": 80.0", "\"upper_value\": -30");
    Bloom target;
    const auto error = morvanta::record_from_json(document, "bloom", target);
    ASSERT_FALSE(error.code) << error.message();
    // The floor for the size is 1 and not 0, while the threshold below stops at its own minimum of
    // 0.
    EXPECT_EQ(target.basic_size, 1.0f);
    EXPECT_EQ(target.bloom.diffusion_amount.value, 100.0f);
    // 9000 is cut to the slider's maximum of 100, which maps to 1, so the radius cannot exceed 36
    // with the default mapping.
    EXPECT_FLOAT_EQ(target.diffusion_blur_radius(), 36.0f);
    EXPECT_EQ(target.bloom.thresholds.upper_value, 0.0f);
}

TEST(Bloom, EqualityComparesTheLookOnly) {
    struct Case {
        const char* change;
        std::function<void(Bloom&)> apply;
        bool equal;
    };
    // Each change is made alone on a default record. Switches, the mask view and a slider's lo do
    // not count. Sliders forgive 0.004 but not a whole unit, whereas plain numbers such as the
    // edge width differ at 0.001. Floats near 1080 lie about 0.00012 apart, so 1080.0001f is the
    // very next one and must already count as different.
    const Case cases[] = {
        {"enabled", [](Bloom& b) { b.enabled = true; }, true},
        {"include", [](Bloom& b) { b.include = false; }, true},
        {"mask view",
         [](Bloom& b) {
             b.mask_view = {true, 0.5f};
         },
         true},
        {"a slider within its tolerance", [](Bloom& b) { b.impact.value += 0.004f; }, true},
        {"the lo of a slider", [](Bloom& b) { b.falloff.lo = 0.5f; }, true},
        {"edge width by 0.001", [](Bloom& b) { b.edges_mask.edge_width += 0.001f; }, false},
        {"basic size by one step", [](Bloom& b) { b.basic_size = 1080.0001f; }, false},
        {"threshold max", [](Bloom& b) { b.bloom.thresholds.max = 99; }, false},
        {"inverse mask radius", [](Bloom& b) { b.bloom.inverse_mask.edge_radius = 31; }, false},
        {"details", [](Bloom& b) { b.edges_mask.details_radius.value = 51; }, false},
        {"amplify", [](Bloom& b) { b.bloom.brightness_amplify.value = 49; }, false},
        {"lights", [](Bloom& b) { b.lights_mask_level.value = 90; }, false},
        {"saturation", [](Bloom& b) { b.saturation.value = 90; }, false},
        {"impact", [](Bloom& b) { b.impact.value = 61; }, false},
    };
    for (const auto& c : cases) {
        Bloom changed;
        c.apply(changed);
        // Compared both ways round, as a tolerance or a skipped field handled on one side only
        // would make the result depend on the order.
        EXPECT_EQ(Bloom{} == changed, c.equal) << c.change;
        EXPECT_EQ(changed == Bloom{}, c.equal) << c.change;
    }
}

} // namespace
