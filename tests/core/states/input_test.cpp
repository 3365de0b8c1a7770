/*
 * Pins how an `Input` and the records nested in it go to and from JSON: what is stored, which
 * versions carry which members, what reading clamps and what a failed read leaves behind. Most
 * cases start from one golden document, change it through the JSON tree with `input_document` or
 * as text with `replaced`, and read it into a target, often one preset to other values. `text_of`
 * turns a target back into text, so one comparison covers the stored members. Members absent from
 * the written JSON, such as the lo and hi of sliders, are checked directly.
 */
#include "core/states/input.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using morvanta::states::CAReduction;
using morvanta::states::Developer;
using morvanta::states::Input;
using morvanta::states::MappedValue;
using morvanta::testing::edited;
using morvanta::testing::Json;
using morvanta::testing::replaced;

// A default-constructed Input as the archive writes it.
constexpr const char* kInputDocument = R"({
    "input": {
        "cereal_class_version": 8,
        "enabled": false,
        "space.type": 0,
        "space.id": "rec_709_g22",
        "space.name": "Rec.709",
        "space.expandable": false,
        "space.transform_func.is_identity": true,
        "space.transform_lut.is_identity": true,
        "camera": {
            "cereal_class_version": 2,
            "enabled": true,
            "profile": {
                "id": "",
                "is_exist": false,
                "normalize": true,
                "id_hash": 18446744073709551615,
                "local_path": "",
                "cache_dir_path": "",
                "storage_dir_path": "",
                "path_hash": 14695981039346656037,
                "cache_dir_hash": 14695981039346656037,
                "storage_dir_hash": 14695981039346656037
            },
            "exposure": {
                "cereal_class_version": 0,
                "enabled": true,
                "compensation": 0.0,
                "min": -3.0,
                "max": 3.0,
                "delim": 4.0
            }
        },
        "ca_reduction": {
            "cereal_class_version": 1,
            "enabled": false,
            "basic_size": 720.0,
            "amount": {
                "value": 50.0,
                "min": 0.0,
                "max": 100.0
            },
            "details": {
                "value": 50.0,
                "min": 0.0,
                "max": 100.0
            }
        },
        "wb": {
            "cereal_class_version": 1,
            "temperature": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            },
            "tint": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            }
        },
        "precision_half": true,
        "space_active": true,
        "developer": {
            "cereal_class_version": 2,
            "enabled": false,
            "contrast": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            },
            "midtone_point": {
                "value": 0.0,
                "min": -50.0,
                "max": 50.0
            },
            "color_contrast": {
                "value": 100.0,
                "min": 0.0,
                "max": 100.0
            },
            "color_boost": {
                "value": 0.0,
                "min": -100.0,
                "max": 100.0
            }
        }
    }
})";

// A failed write comes back as a message instead of being dereferenced, so a comparison with the
// expected text fails and prints the reason.
std::string text_of(const Input& input) {
    const auto text = morvanta::record_to_json(input, "input");
    return text ? *text : "write failed: " + text.error().message();
}

// `edit` gets the object under `input`, not the root, so a row can name the record's members
// directly. The result is printed with four spaces again, in the written member order.
std::string input_document(const std::function<void(Json&)>& edit) {
    return edited(kInputDocument, [&](Json& json) { edit(json["input"]); });
}

// Compares exactly and field by field, lo and hi included; a comparison of the written text would
// miss those two.
void expect_slider(const MappedValue& actual, const MappedValue& expected, const char* name) {
    EXPECT_EQ(actual.value, expected.value) << name;
    EXPECT_EQ(actual.min, expected.min) << name;
    EXPECT_EQ(actual.max, expected.max) << name;
    EXPECT_EQ(actual.lo, expected.lo) << name;
    EXPECT_EQ(actual.hi, expected.hi) << name;
}

TEST(Input, Defaults) {
    const Input input;
    EXPECT_TRUE(input.include);
    EXPECT_FALSE(input.enabled);
    EXPECT_TRUE(input.precision_half);
    EXPECT_TRUE(input.space_active);
    EXPECT_EQ(input.space.id, "rec_709_g22");
    EXPECT_EQ(input.reference_space.id, "rec_709_g22");
    EXPECT_TRUE(input.camera.include);
    EXPECT_TRUE(input.camera.enabled);
    EXPECT_TRUE(input.camera.profile.id.empty());
    EXPECT_TRUE(input.ca_reduction.include);
    EXPECT_FALSE(input.ca_reduction.enabled);
    EXPECT_EQ(input.ca_reduction.basic_size, 720.0f);
    EXPECT_TRUE(input.developer.include);
    EXPECT_FALSE(input.developer.enabled);

    // lo and hi are never stored, so the golden document cannot show them.
    const struct {
        const char* name;
        const MappedValue& actual;
        MappedValue expected;
    } sliders[] = {
        {"amount", input.ca_reduction.amount, {50, 0, 100, 0, 1}},
        {"details", input.ca_reduction.details, {50, 0, 100, 0, 6}},
        {"temperature", input.wb.temperature, {0, -100, 100, -0.8f, 0.8f}},
        {"tint", input.wb.tint, {0, -100, 100, -0.8f, 0.8f}},
        {"contrast", input.developer.contrast, {0, -100, 100, -1, 1}},
        {"midtone_point", input.developer.midtone_point, {0, -50, 50, -0.5f, 0.5f}},
        {"color_contrast", input.developer.color_contrast, {100, 0, 100, 0, 1}},
        {"color_boost", input.developer.color_boost, {0, -100, 100, -1, 1}},
    };
    for (const auto& slider : sliders) {
        expect_slider(slider.actual, slider.expected, slider.name);
    }
}

TEST(InputJson, WritesTheGoldenDocument) {
    EXPECT_EQ(text_of(Input{}), kInputDocument);
}

TEST(InputJson, ReadsBackWhatItWroteAndKeepsWhatIsNeverStored) {
    Input written;
    written.enabled = true;
    written.precision_half = false;
    written.space_active = false;
    written.space.type = MVNT_Camera;
    written.space.id = "camera";
    written.space.name = "Camera";
    // An integer field that the JSON holds as a bool: 1 is written as true, and the `is_identity`
    // of 0 below as false. Both are the opposite of their defaults.
    written.space.expandable = 1;
    written.space.transform_lut.is_identity = 0;
    written.camera.enabled = false;
    written.camera.profile.set_profile("canon-eos-r5", "/LUTs/camera/r5.mlut");
    written.camera.exposure = {false, 1.5f, -2.0f, 2.0f, 3.0f};
    written.ca_reduction.enabled = true;
    written.ca_reduction.basic_size = 1080.0f;
    written.ca_reduction.amount.value = 20.0f;
    written.ca_reduction.details.value = 75.0f;
    written.wb.temperature.value = -40.0f;
    written.wb.tint.value = 12.5f;
    written.developer.enabled = true;
    written.developer.contrast.value = 30.0f;
    written.developer.midtone_point.value = -10.0f;
    written.developer.color_contrast.value = 80.0f;
    written.developer.color_boost.value = 5.0f;
    const std::string text = text_of(written);

    Input read;
    // The members set from here to the read are not in the written text. They get values of their
    // own, for example `details.hi` 3 instead of the default 6, so the checks at the end can tell
    // a kept value from one reset by the read.
    read.include = false;
    read.camera.include = false;
    read.ca_reduction.include = false;
    read.developer.include = false;
    read.reference_space.id = "kept";
    read.space.transform_func.cs_forward_matrix(0, 1) = 0.5f;
    read.ca_reduction.details.hi = 3.0f;
    const auto error = morvanta::record_from_json(text, "input", read);
    ASSERT_FALSE(error.code) << error.message();
    // Equal text covers the stored members in one go, but it would also hold if the writer dropped
    // a member from both texts. The direct checks below close that gap for the members they name.
    EXPECT_EQ(text_of(read), text);
    EXPECT_EQ(read.space.type, MVNT_Camera);
    EXPECT_EQ(read.space.transform_lut.is_identity, 0u);
    // The hash needs all 64 bits to come back. A reader that went through a double would round
    // many integers above 2^53.
    EXPECT_EQ(read.camera.profile.id_hash, written.camera.profile.id_hash);

    EXPECT_FALSE(read.include);
    EXPECT_FALSE(read.camera.include);
    EXPECT_FALSE(read.ca_reduction.include);
    EXPECT_FALSE(read.developer.include);
    EXPECT_EQ(read.reference_space.id, "kept");
    EXPECT_EQ(read.space.transform_func.cs_forward_matrix(0, 1), 0.5f);
    EXPECT_EQ(read.ca_reduction.details.hi, 3.0f);
}

// Each row stores one version; members that version lacks keep the target's values.
TEST(InputJson, OlderVersionsKeepTheTargetsValuesForTheMembersTheyLack) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        // Members added up to this version are read; 0 means the read must fail.
        std::uint32_t reads_up_to;
        const char* message;
    };
    // The returned lambda outlives this call, so it has to copy `v` and `lacking`; captured by
    // reference they would dangle by the time a row runs its edit.
    auto version = [](std::uint32_t v, std::vector<std::string> lacking) {
        return [=](Json& input) {
            input["cereal_class_version"] = v;
            for (const auto& key : lacking) {
                input.erase(key);
            }
        };
    };
    // The first version to carry each member is 2 for `wb`, 3 for `precision_half`, 4 for
    // `space_active` and 8 for `developer`. The stored version alone decides: version 1 skips
    // these members even when they are present, while a missing one is an error as soon as the
    // version calls for it. `ca_reduction` is needed even at version 1.
    const Case cases[] = {
        {"version 1", version(1, {"wb", "precision_half", "space_active", "developer"}), 1, ""},
        {"version 2", version(2, {"precision_half", "space_active", "developer"}), 2, ""},
        {"version 3", version(3, {"space_active", "developer"}), 3, ""},
        {"version 7", version(7, {"developer"}), 7, ""},
        {"version 1 ignores later members", version(1, {}), 1, ""},
        {"version 8", version(8, {}), 8, ""},
        {"a newer version reads like version 8",
         [](Json& input) {
             // A version above 8 is accepted and the unknown member `future` is passed over, so
             // the known members of such a document still load.
             input["cereal_class_version"] = 12;
             input["future"] = {1, 2};
         },
         8, ""},
        {"version 2 needs wb", version(2, {"wb"}), 0, "NVP (wb) not found"},
        {"version 3 needs precision_half", version(3, {"precision_half"}), 0,
         "NVP (precision_half) not found"},
        {"version 4 needs space_active", version(4, {"space_active"}), 0,
         "NVP (space_active) not found"},
        {"version 8 needs developer", version(8, {"developer"}), 0,
         "JSON Parsing failed - provided NVP (developer) not found"},
        {"version 1 still needs ca_reduction", version(1, {"ca_reduction"}), 0,
         "NVP (ca_reduction) not found"},
        {"no class version", [](Json& input) { input.erase("cereal_class_version"); }, 0,
         "NVP (cereal_class_version) not found"},
        {"no class version on the camera",
         [](Json& input) { input["camera"].erase("cereal_class_version"); }, 0,
         "NVP (cereal_class_version) not found"},
    };
    for (const auto& c : cases) {
        Input target;
        // These values differ from what the document holds: 42 against 0, false against true for
        // the two flags, and true against false for the developer. That makes a member that was
        // read distinct from one that was kept.
        target.wb.temperature.value = 42.0f;
        target.precision_half = false;
        target.space_active = false;
        target.developer.enabled = true;
        const std::string before = text_of(target);

        // The document holds the defaults, so a member read from it is back at its default.
        const auto error = morvanta::record_from_json(input_document(c.edit), "input", target);
        if (c.reads_up_to == 0) {
            EXPECT_EQ(error.code.value(), 400) << c.name;
            EXPECT_NE(error.message().find(c.message), std::string::npos)
                << c.name << ": " << error.message();
            EXPECT_EQ(text_of(target), before) << c.name;
            continue;
        }
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_FALSE(target.enabled) << c.name;
        // For the version 3 row `reads_up_to` is 3: `wb` is read, so the temperature goes from 42
        // to 0, and `precision_half` goes from false to true. `space_active` stays false and
        // `developer.enabled` stays true, as 3 lies below 4 and 8.
        EXPECT_EQ(target.wb.temperature.value, c.reads_up_to >= 2 ? 0.0f : 42.0f) << c.name;
        EXPECT_EQ(target.precision_half, c.reads_up_to >= 3) << c.name;
        EXPECT_EQ(target.space_active, c.reads_up_to >= 4) << c.name;
        EXPECT_EQ(target.developer.enabled, c.reads_up_to < 8) << c.name;
    }
}

// Developer files of versions 0 and 1 carry the include flag; later ones do not.
TEST(DeveloperJson, IncludeIsReadOnlyFromVersionsBeforeTwo) {
    // This object is at version 2 and has no `include`, so it serves both as the base of each row
    // and as the expected result of the final write.
    const Json defaults = Json::parse(kInputDocument)["input"]["developer"];
    // `include` is JSON text, not a bool, so a row can also pass a number such as `0`; null leaves
    // the member out.
    auto developer_document = [&](std::uint32_t v, const char* include) {
        Json developer = defaults;
        developer["cereal_class_version"] = v;
        if (include != nullptr) {
            developer["include"] = Json::parse(include);
        }
        return Json{{"developer", developer}}.dump(4);
    };
    struct Case {
        const char* name;
        std::string document;
        bool ok;
        bool include;
    };
    // `include` defaults to true, so false after a read proves that the member was taken from the
    // document. In the failing rows true means the target kept its own value; in the version 2 row
    // it means the member was ignored.
    const Case cases[] = {
        {"version 0 reads include", developer_document(0, "false"), true, false},
        {"version 1 reads include", developer_document(1, "false"), true, false},
        {"version 1 needs include", developer_document(1, nullptr), false, true},
        {"version 2 ignores include", developer_document(2, "false"), true, true},
        {"version 1 include of the wrong type", developer_document(1, "0"), false, true},
    };
    for (const auto& c : cases) {
        Developer developer;
        const auto error = morvanta::record_from_json(c.document, "developer", developer);
        EXPECT_EQ(!error.code, c.ok) << c.name << ": " << error.message();
        EXPECT_EQ(developer.include, c.include) << c.name;
    }

    // Writing an old record upgrades it: version 1 goes in, version 2 comes out. Its `include` of
    // false was read but is not written, so a later read of the new text cannot restore it.
    Developer old;
    ASSERT_FALSE(morvanta::record_from_json(developer_document(1, "false"), "developer", old).code);
    const auto written = morvanta::record_to_json(old, "developer");
    ASSERT_TRUE(written.has_value());
    const std::string expected = Json{{"developer", defaults}}.dump(4);
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(written->find("\"include\""), std::string::npos);
}

// One valid document broken one way per row: an Error, and the target as it was.
TEST(InputJson, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message;
    };
    const std::string good = kInputDocument;
    auto set = [](std::function<void(Json&)> edit) { return input_document(edit); };
    // NaN and -Infinity have no JSON form, and the tree would print them as null, so those two
    // rows edit the text and fail in the parser. 1e39 fits the double that the tree holds and is
    // refused because it does not fit a float. The first `value` of 0.0 belongs to the temperature
    // slider, and the only `min` of -3.0 to the camera exposure.
    const Case cases[] = {
        {"number for a flag", set([](Json& in) { in["enabled"] = 1; }), "IsBool"},
        {"number for the space id", set([](Json& in) { in["space.id"] = 3; }), "IsString"},
        {"negative profile hash", set([](Json& in) { in["camera"]["profile"]["id_hash"] = -1; }),
         "kUint64Flag"},
        {"text for the basic size", set([](Json& in) { in["ca_reduction"]["basic_size"] = "720"; }),
         "IsNumber"},
        {"compensation beyond a float",
         set([](Json& in) { in["camera"]["exposure"]["compensation"] = 1e39; }),
         "out of the range of a float"},
        {"NaN slider value", replaced(good, "\"value\": 0.0", "\"value\": NaN"),
         "JSON parse error"},
        {"infinite bound", replaced(good, "\"min\": -3.0", "\"min\": -Infinity"),
         "JSON parse error"},
        {"exposure missing", set([](Json& in) { in["camera"].erase("exposure"); }),
         "NVP (exposure) not found"},
        {"exposure without its class version",
         set([](Json& in) { in["camera"]["exposure"].erase("cereal_class_version"); }),
         "NVP (cereal_class_version) not found"},
        {"slider without max", set([](Json& in) { in["wb"]["tint"].erase("max"); }),
         "NVP (max) not found"},
        {"number for the developer", set([](Json& in) { in["developer"] = 2; }), "IsObject"},
        {"space flag missing", set([](Json& in) { in.erase("space.transform_lut.is_identity"); }),
         "NVP (space.transform_lut.is_identity) not found"},
    };
    for (const auto& c : cases) {
        Input target;
        // The `tint` and `developer` faults come after the camera and `ca_reduction` objects in
        // the text. A reader that stored members as it went would by then have replaced
        // `untouched` and 900, and the text taken before the read would no longer match.
        target.enabled = true;
        target.camera.profile.id = "untouched";
        target.ca_reduction.basic_size = 900.0f;
        const std::string before = text_of(target);
        const auto error = morvanta::record_from_json(c.document, "input", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(text_of(target), before) << c.fault;
    }
}

// The reduced image's size and the blur radius follow these two: a file cannot make them empty,
// negative or unbounded.
TEST(CAReductionJson, ReadValuesAreClampedToWhatTheKernelCanUse) {
    struct Case {
        const char* name;
        float basic_size;
        MappedValue details;
        float expected_size;
        float expected_details;
    };
    // Sizes below the floor rise to `kMinBasicSize`, while 1e30 comes back unchanged. Details are
    // held between the smaller and the larger bound, whichever of them is called min: with min 100
    // and max 0, 30 stays and 500 becomes 100. With both bounds at 40, the value 5 becomes 40.
    const Case cases[] = {
        {"defaults", 720, {50, 0, 100}, 720, 50},
        {"zero size", 0, {50, 0, 100}, CAReduction::kMinBasicSize, 50},
        {"negative size", -720, {50, 0, 100}, CAReduction::kMinBasicSize, 50},
        {"just below the floor", 15.5f, {50, 0, 100}, CAReduction::kMinBasicSize, 50},
        {"large size", 1e30f, {50, 0, 100}, 1e30f, 50},
        {"details above the range", 720, {1e6f, 0, 100}, 720, 100},
        {"details below the range", 720, {-5, 0, 100}, 720, 0},
        {"reversed range keeps an inner value", 720, {30, 100, 0}, 720, 30},
        {"reversed range clamps an outer value", 720, {500, 100, 0}, 720, 100},
        {"empty range", 720, {5, 40, 40}, 720, 40},
    };
    for (const auto& c : cases) {
        const std::string document = input_document([&](Json& in) {
            // A float widens to the tree's double without loss, and the printed number parses back
            // to the same double, so the comparisons below can be exact even for 1e30.
            in["ca_reduction"]["basic_size"] = c.basic_size;
            // The whole slider object is replaced. It carries no lo or hi, so the target keeps its
            // defaults 0 and 6, which are the limits checked for the radius.
            in["ca_reduction"]["details"] = {
                {"value", c.details.value}, {"min", c.details.min}, {"max", c.details.max}};
        });
        Input input;
        const auto error = morvanta::record_from_json(document, "input", input);
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_EQ(input.ca_reduction.basic_size, c.expected_size) << c.name;
        EXPECT_EQ(input.ca_reduction.details.value, c.expected_details) << c.name;
        const float radius = input.ca_reduction.details.mapped();
        // Comparisons with NaN are false, so these two checks would also fail if an empty range
        // made `mapped()` yield NaN.
        EXPECT_GE(radius, 0.0f) << c.name;
        EXPECT_LE(radius, 6.0f) << c.name;
    }
}

} // namespace
