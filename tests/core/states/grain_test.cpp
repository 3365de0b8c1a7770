// Grain record: its JSON form with "scale" first, the reader that starts from the defaults and
// keeps only two slider values, and the preset comparison.
#include "core/states/grain.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using morvanta::states::Grain;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// Several tests search this text for pieces that span lines, including the line break and the
// twelve spaces of indentation, so a change of layout here must be repeated in their search
// strings. Only amount carries a class version among the sliders. The range of resolution_factor
// falls, from a min of 100 to a max of 0.
constexpr const char* kDefaultDocument = R"({
    "grain": {
        "cereal_class_version": 5,
        "scale": {
            "value": 1.0,
            "min": 1.0,
            "max": 48.0
        },
        "enabled": true,
        "canvas_size": {
            "width": 5200.0,
            "height": 3100.0
        },
        "amount": {
            "cereal_class_version": 1,
            "value": 20.0,
            "min": 0.0,
            "max": 100.0
        },
        "shadows": {
            "value": 50.0,
            "min": 0.0,
            "max": 100.0
        },
        "midtones": {
            "value": 75.0,
            "min": 0.0,
            "max": 100.0
        },
        "highlights": {
            "value": 50.0,
            "min": 0.0,
            "max": 100.0
        },
        "color": {
            "value": 50.0,
            "min": 0.0,
            "max": 100.0
        },
        "cluster_size": 1.600000023841858,
        "rotation": 1.0,
        "is_colored": true,
        "is_clustered": true,
        "resolution_factor": {
            "value": 75.0,
            "min": 100.0,
            "max": 0.0
        },
        "resolution_type": 0,
        "type": 0
    }
})";

// A record far from the defaults in every member, to show which ones a read replaces.
Grain changed_record() {
    Grain g;
    g.include = false;
    g.enabled = false;
    g.canvas_size = {100, 200};
    // Range and ends differ from the defaults as well as the value, so the tests can see whether a
    // read restores 1 to 48 and the ends 1 and 2.5.
    g.scale = {7, 0, 10, 0, 1};
    g.amount = {1, -5, 5};
    g.shadows.value = 2;
    g.midtones.value = 3;
    g.highlights.value = 4;
    g.color.value = 5;
    g.resolution_factor = {10, 0, 50, 3, 4};
    // The tests for failed reads look for this 9 to see that the target was left alone; the
    // default document holds 1.6.
    g.cluster_size = 9;
    g.rotation = 8;
    g.is_colored = false;
    g.is_clustered = false;
    g.resolution_type = 1;
    g.type = 1;
    return g;
}

TEST(Grain, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(Grain{}, "grain");
    // The text may be dereferenced only after this check, which ends the test and prints the error
    // if the write failed.
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);
}

// The archive writes a class version once for each type, with the first object of that type. In a
// document of two grains, the second one and its amount therefore have none, and the reader has to
// use the versions it met in the first.
TEST(Grain, OnlyTheFirstGrainOfADocumentCarriesClassVersionsAndEachStartsWithScale) {
    const auto text = morvanta::write_json([](morvanta::JsonOutputArchive& ar) {
        ar(cereal::make_nvp("a", Grain{}), cereal::make_nvp("b", Grain{}));
    });
    ASSERT_TRUE(text.has_value());
    // The search for class versions starts here, at the second record, so the ones in the first do
    // not count.
    const auto second = text->find("\"b\": {");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text->find("cereal_class_version", second), std::string::npos) << *text;
    // The searched text, from the quote before b to the opening brace, is six characters long, so
    // second + 6 is just past the brace. The next quote opens the first key, and it must be the
    // quote that opens scale.
    EXPECT_EQ(text->find("\"", second + 6), text->find("\"scale\"", second)) << *text;

    // Both start far from the defaults, so they can equal a default Grain afterwards only if the
    // read replaced the members that the comparison looks at.
    Grain a = changed_record(), b = changed_record();
    const auto error = morvanta::read_json(*text, [&](morvanta::JsonInputArchive& ar) {
        ar(cereal::make_nvp("a", a), cereal::make_nvp("b", b));
    });
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(a == Grain{});
    EXPECT_TRUE(b == Grain{});
}

// Unlike the film records, where members that are not stored keep the target's values, a Grain
// that is read successfully holds nothing of the earlier one.
TEST(Grain, ReadingStartsFromTheDefaultsWhateverTheTargetHeld) {
    const Grain target = changed_record();
    Grain read = target;
    const auto error = morvanta::record_from_json(kDefaultDocument, "grain", read);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_TRUE(read.include); // reset, although never stored
    EXPECT_TRUE(read == Grain{});
    // These members are checked one by one because the comparison of two grains ignores cluster
    // size, rotation, scale and the resolution slider. The lo and hi ends are not in the document,
    // so they can only come from the defaults; the target held 0 for scale.lo and 3 and 4 for the
    // resolution ends.
    EXPECT_EQ(read.cluster_size, 1.6f);
    EXPECT_EQ(read.rotation, 1.0f);
    EXPECT_EQ(read.scale.lo, 1.0f);
    EXPECT_EQ(read.resolution_factor.lo, 0.1f);
    EXPECT_EQ(read.resolution_factor.hi, 16.0f);
}

TEST(Grain, LaterMembersOfOlderVersionsTakeTheDefaults) {
    const std::string good = kDefaultDocument;
    // Moves the three later members off their defaults, so a row can tell reading them from
    // ignoring them. The opening quote in the search for type keeps it from matching inside
    // resolution_type. The min line is part of the last search because midtones has a value of
    // 75.0 too.
    const std::string chosen =
        replaced(replaced(replaced(good, "\"type\": 0", "\"type\": 1"), "\"resolution_type\": 0",
                          "\"resolution_type\": 1"),
                 "\"value\": 75.0,\n            \"min\": 100.0",
                 "\"value\": 30.0,\n            \"min\": 100.0");
    // The form without the three later members. It can be read as version 0 or 1, while higher
    // versions ask for some or all of them.
    const std::string v1 = with_version(
        without(without(without(good, "type"), "resolution_type"), "resolution_factor"), 1);
    struct Case {
        const char* name;
        std::string document;
        // Names the key the error must report as not found. In those rows the three expected
        // numbers are not used, because the loop moves on before it reaches them.
        const char* missing; // nullptr: reads
        float resolution;
        int resolution_type;
        int type;
    };
    // The document called chosen holds 30, 1 and 1 for resolution value, resolution type and type.
    // Version 1 ignores all three and gives 75, 0 and 0; version 2 takes the first two and gives
    // 30, 1 and 0; from version 3 on all are read. A number above 5 is not refused and reads like
    // 5.
    const Case cases[] = {
        {"version 0 without the later members", with_version(v1, 0), nullptr, 75, 0, 0},
        {"version 1 without the later members", v1, nullptr, 75, 0, 0},
        {"version 1 ignores them when present", with_version(chosen, 1), nullptr, 75, 0, 0},
        {"version 2 without type", with_version(without(chosen, "type"), 2), nullptr, 30, 1, 0},
        {"version 2 ignores type", with_version(chosen, 2), nullptr, 30, 1, 0},
        {"version 3 reads type", with_version(chosen, 3), nullptr, 30, 1, 1},
        {"version 9 reads like version 5", with_version(chosen, 9), nullptr, 30, 1, 1},
        {"version 2 requires resolution_factor",
         with_version(without(chosen, "resolution_factor"), 2), "resolution_factor", 0, 0, 0},
        {"version 2 requires resolution_type", with_version(without(chosen, "resolution_type"), 2),
         "resolution_type", 0, 0, 0},
        {"version 5 requires type", without(chosen, "type"), "type", 0, 0, 0},
        {"every version requires scale", without(v1, "scale"), "scale", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The target holds 10, 1 and 1 for the later members. An expected 75, 0 and 0 therefore
        // shows that missing members take the defaults and not the target's old values.
        Grain target = changed_record();
        const auto error = morvanta::record_from_json(c.document, "grain", target);
        if (c.missing) {
            // The whole message is compared, so the failure must be about this very key.
            EXPECT_EQ(error.message(), std::string("JSON Parsing failed - provided NVP (") +
                                           c.missing + ") not found")
                << c.name;
            EXPECT_EQ(target.cluster_size, 9.0f) << c.name << ": a failed read changes nothing";
            continue;
        }
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_EQ(target.resolution_factor.value, c.resolution) << c.name;
        // The target came in with a range of 0 to 50, so 100 and 0 show that the range was put
        // back in every version.
        EXPECT_EQ(target.resolution_factor.min, 100.0f) << c.name;
        EXPECT_EQ(target.resolution_factor.max, 0.0f) << c.name;
        EXPECT_EQ(target.resolution_type, c.resolution_type) << c.name;
        EXPECT_EQ(target.type, c.type) << c.name;
    }
}

TEST(Grain, SizeAndResolutionKeepOnlyTheirValueInsideTheProgramsRange) {
    // Covers all three lines of the slider, so that a row can replace the stored range together
    // with the value. This also makes the match unique, since other sliders share some of the
    // single lines.
    const std::string scale_at =
        "\"value\": 1.0,\n            \"min\": 1.0,\n            \"max\": 48.0";
    const std::string resolution_at =
        "\"value\": 75.0,\n            \"min\": 100.0,\n            \"max\": 0.0";
    struct Case {
        const char* name;
        std::string from, to;
        float scale, resolution;
    };
    // The value is limited to the program's own range, not to the one in the file: a scale of 100
    // becomes 48 and -3 becomes 1, although the file's min is -5. For resolution, min is the
    // larger end, so the limits have to be taken as 0 and 100: 250 becomes 100 and -1e30 becomes
    // 0.
    const Case cases[] = {
        {"scale range from the file is dropped", scale_at, R"("value": 10, "min": 0, "max": 10)",
         10, 75},
        {"scale above its range", scale_at, R"("value": 100, "min": 1, "max": 48)", 48, 75},
        {"scale below its range", scale_at, R"("value": -3, "min": -5, "max": 48)", 1, 75},
        {"resolution range from the file is dropped", resolution_at,
         R"("value": 30, "min": 0, "max": 50)", 1, 30},
        {"resolution at the slider's top", resolution_at, R"("value": 100, "min": 0, "max": 1)", 1,
         100},
        {"resolution above its range", resolution_at, R"("value": 250, "min": 100, "max": 0)", 1,
         100},
        {"resolution below its range", resolution_at, R"("value": -1e30, "min": 100, "max": 0)", 1,
         0},
    };
    for (const auto& c : cases) {
        // Starting from the changed record matters: its scale runs from 0 to 10 and its resolution
        // from 0 to 50, so the fixed numbers checked below cannot be left over from the target.
        Grain read = changed_record();
        const auto error =
            morvanta::record_from_json(replaced(kDefaultDocument, c.from, c.to), "grain", read);
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_EQ(read.scale.value, c.scale) << c.name;
        EXPECT_EQ(read.scale.min, 1.0f) << c.name;
        EXPECT_EQ(read.scale.max, 48.0f) << c.name;
        EXPECT_EQ(read.scale.lo, 1.0f) << c.name;
        EXPECT_EQ(read.scale.hi, 2.5f) << c.name;
        EXPECT_EQ(read.resolution_factor.value, c.resolution) << c.name;
        EXPECT_EQ(read.resolution_factor.min, 100.0f) << c.name;
        EXPECT_EQ(read.resolution_factor.max, 0.0f) << c.name;
        EXPECT_EQ(read.resolution_factor.lo, 0.1f) << c.name;
        EXPECT_EQ(read.resolution_factor.hi, 16.0f) << c.name;
    }

    // The other sliders keep the range they were stored with.
    Grain read;
    ASSERT_FALSE(morvanta::record_from_json(
                     replaced(kDefaultDocument, "\"value\": 20.0,\n            \"min\": 0.0",
                              "\"value\": 20.0,\n            \"min\": -50.0"),
                     "grain", read)
                     .code);
    // The default min is 0, so -50 can only have come from the file.
    EXPECT_EQ(read.amount.min, -50.0f);
}

TEST(Grain, OptionIndicesAreKeptInsideTheirLists) {
    struct Case {
        // The indices are kept as text because they are pasted into the document, while the
        // expected results are numbers.
        const char* resolution_type;
        const char* type;
        int expected_resolution_type;
        int expected_type;
    };
    // An index outside its list moves to the nearer end, 0 or 1: 7 becomes 1 and -2 becomes 0.
    // This differs from the blending mode of expand, where an unknown number falls back to 0. The
    // last row uses the smallest and largest 32-bit integers, which are still limited and not
    // refused.
    const Case cases[] = {{"1", "1", 1, 1}, {"7", "-2", 1, 0}, {"-2147483648", "2147483647", 0, 1}};
    for (const auto& c : cases) {
        Grain read;
        const auto document =
            replaced(replaced(kDefaultDocument, "\"resolution_type\": 0",
                              std::string("\"resolution_type\": ") + c.resolution_type),
                     "\"type\": 0", std::string("\"type\": ") + c.type);
        ASSERT_FALSE(morvanta::record_from_json(document, "grain", read).code) << c.type;
        EXPECT_EQ(read.resolution_type, c.expected_resolution_type) << c.resolution_type;
        EXPECT_EQ(read.type, c.expected_type) << c.type;
    }
}

// The softening radius divides by the canvas-to-image ratio: a canvas of no size would make it
// infinite. A canvas of at least one pixel is kept as it is.
TEST(Grain, ACanvasWithoutSizeIsReadAsOnePixel) {
    struct Case {
        const char* width;
        const char* height;
        float expected_width;
        float expected_height;
    };
    // Width and height are limited separately: in the second row the width of 1 stays while the
    // height of 0.5 is raised to 1. Negative numbers are raised as well. The fraction in 64.5 is
    // kept, and 7000 shows that the default height of 3100 is no upper limit.
    const Case cases[] = {{"0", "-3", 1, 1}, {"1", "0.5", 1, 1}, {"64.5", "7000", 64.5f, 7000}};
    for (const auto& c : cases) {
        const auto document = replaced(
            replaced(kDefaultDocument, "\"width\": 5200.0", std::string("\"width\": ") + c.width),
            "\"height\": 3100.0", std::string("\"height\": ") + c.height);
        Grain read;
        ASSERT_FALSE(morvanta::record_from_json(document, "grain", read).code) << c.width;
        EXPECT_EQ(read.canvas_size.width, c.expected_width) << c.width;
        EXPECT_EQ(read.canvas_size.height, c.expected_height) << c.height;
    }
}

TEST(Grain, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // Two rows pass 3 to without: height and the class version of amount both stand three levels
    // deep, and the record has a class version of its own one level higher. The canvas row adds a
    // key x to take over the old braces, so the text stays valid JSON and the wrong type is the
    // fault. The option 4294967296 is 2 to the power of 32; cut to 32 bits it would turn into a
    // valid 0, so it has to be an error.
    const Case cases[] = {
        {"missing canvas height", without(good, "height", 3), "provided NVP (height) not found"},
        {"missing switch", without(good, "enabled"), "provided NVP (enabled) not found"},
        {"missing class version of the first cut", without(good, "cereal_class_version", 3),
         "provided NVP (cereal_class_version) not found"},
        {"number for the canvas",
         replaced(good, "\"canvas_size\": {", "\"canvas_size\": 5, \"x\": {"), "IsObject"},
        {"text for an option", replaced(good, "\"type\": 0", "\"type\": \"Noise\""), "kIntFlag"},
        {"fraction for an option", replaced(good, "\"type\": 0", "\"type\": 0.5"), "kIntFlag"},
        {"option beyond 32 bits", replaced(good, "\"type\": 0", "\"type\": 4294967296"),
         "kIntFlag"},
        {"number for a bool", replaced(good, "\"is_colored\": true", "\"is_colored\": 1"),
         "IsBool"},
        {"NaN literal", replaced(good, "\"rotation\": 1.0", "\"rotation\": NaN"),
         "JSON parse error"},
        {"beyond a float", replaced(good, "\"rotation\": 1.0", "\"rotation\": -1e39"),
         "out of the range of a float"},
    };
    for (const auto& c : cases) {
        Grain target = changed_record();
        const auto error = morvanta::record_from_json(c.document, "grain", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        // Faults in type come after cluster_size in the document, so these checks also cover a
        // read that had got far before it failed.
        EXPECT_EQ(target.cluster_size, 9.0f) << c.fault;
        EXPECT_EQ(target.type, 1) << c.fault;
    }
}

TEST(Grain, ComparesTheLookAndIgnoresSizeClusterRotationAndSwitches) {
    struct Case {
        const char* change;
        // A plain function pointer is enough, since none of the lambdas in the table captures
        // anything.
        void (*apply)(Grain&);
        bool equal;
    };
    // Each row changes one member of a default Grain. The canvas is compared exactly: the next
    // float above 5200 is about 0.0005 larger and already makes the grains differ. The sliders are
    // compared with their ranges, so a midtones max of 99 instead of 100 counts as a difference
    // even with the same value.
    const Case cases[] = {
        {"nothing", [](Grain&) {}, true},
        {"include", [](Grain& g) { g.include = false; }, true},
        {"enabled", [](Grain& g) { g.enabled = false; }, true},
        {"scale",
         [](Grain& g) {
             // Value, range and upper end all change, and the grains still compare equal, so no
             // part of scale takes part in the comparison.
             g.scale = {30, 0, 50, 0, 9};
         },
         true},
        {"cluster size", [](Grain& g) { g.cluster_size = 3; }, true},
        {"rotation", [](Grain& g) { g.rotation = -1; }, true},
        {"canvas width by a float step",
         [](Grain& g) { g.canvas_size.width = std::nextafter(5200.0f, 6000.0f); }, false},
        {"canvas height", [](Grain& g) { g.canvas_size.height = 3100.5f; }, false},
        // A Cut of max 100 has a tolerance of 0.005.
        {"amount within", [](Grain& g) { g.amount.value += 0.004f; }, true},
        {"amount beyond", [](Grain& g) { g.amount.value += 0.006f; }, false},
        {"shadows", [](Grain& g) { g.shadows.value = 51; }, false},
        {"midtones", [](Grain& g) { g.midtones.max = 99; }, false},
        {"highlights", [](Grain& g) { g.highlights.min = 1; }, false},
        {"color", [](Grain& g) { g.color.value = 0; }, false},
        // The falling range ends at a max of 0, which gives the slider comparison an infinite
        // tolerance: presets are not told apart by their resolution.
        {"resolution", [](Grain& g) { g.resolution_factor.value = 10; }, true},
        {"colored", [](Grain& g) { g.is_colored = false; }, false},
        {"clustered", [](Grain& g) { g.is_clustered = false; }, false},
        {"film type", [](Grain& g) { g.resolution_type = 1; }, false},
        {"mode", [](Grain& g) { g.type = 1; }, false},
    };
    for (const auto& c : cases) {
        Grain changed;
        c.apply(changed);
        EXPECT_EQ(changed == Grain{}, c.equal) << c.change;
        // The comparison is made both ways round because tolerances depend on a slider's max. If
        // it were taken from one side alone, swapping the two grains could change the answer.
        EXPECT_EQ(Grain{} == changed, c.equal) << c.change;
    }
}

} // namespace
