// Export record: flat dotted keys, the switch groups of versions 3 and 4.
#include "core/states/export.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::Export;
using morvanta::testing::replaced;
using morvanta::testing::with_version;
using morvanta::testing::without;

// Three switches are on by default: camera profile, film compression and developer. The dots
// belong to flat key names and open no nested objects.
constexpr const char* kDefaultDocument = R"({
    "export": {
        "cereal_class_version": 4,
        "options.resolution": 1,
        "enabled.grain": false,
        "enabled.bloom": false,
        "enabled.halation": false,
        "enabled.vignette": false,
        "enabled.auto_expand": false,
        "enabled.film_breath": false,
        "enabled.gate_weave": false,
        "enabled.camera_profile": true,
        "enabled.film_damage": false,
        "enabled.film_compression": true,
        "enabled.developer": true,
        "enabled.overscan": false
    }
})";

// Every switch flipped and the resolution at 2.
Export flipped() {
    Export e;
    e.resolution = 2;
    // Each flag ends opposite to its default, so a switch that was not read can be told from one
    // that was: grain ends true, developer false.
    for (bool* flag : {&e.grain, &e.bloom, &e.halation, &e.vignette, &e.film_damage, &e.auto_expand,
                       &e.film_breath, &e.gate_weave, &e.overscan, &e.camera_profile,
                       &e.film_compression, &e.developer}) {
        *flag = !*flag;
    }
    return e;
}

TEST(Export, WritesTheGoldenDocumentAndReadsItBack) {
    const auto text = morvanta::record_to_json(Export{}, "export");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kDefaultDocument);

    // Defaults read back into a default target would prove nothing, so the round trip uses the
    // flipped record.
    const auto written = morvanta::record_to_json(flipped(), "export");
    ASSERT_TRUE(written.has_value());
    Export read;
    ASSERT_FALSE(morvanta::record_from_json(*written, "export", read).code);
    EXPECT_EQ(read.resolution, 2);
    EXPECT_TRUE(read.grain);
    EXPECT_TRUE(read.overscan);
    EXPECT_FALSE(read.developer);
    EXPECT_FALSE(read.camera_profile);
}

TEST(Export, LaterSwitchesAreReadOnlyFromTheVersionsThatHaveThem) {
    const std::string all = *morvanta::record_to_json(flipped(), "export");
    // Carries none of the four switches that versions 3 and 4 add, and says so with its version.
    const std::string v2 =
        with_version(without(without(without(without(all, "enabled.overscan"), "enabled.developer"),
                                     "enabled.film_compression"),
                             "enabled.film_damage"),
                     2);
    struct Case {
        const char* name;
        std::string document;
        const char* missing; // nullptr: reads
        // The first covers film damage, film compression and developer, the second overscan. Rows
        // that expect an error leave both out, which makes them false, and the loop moves on
        // before it would use them.
        bool version_3_read, version_4_read;
    };
    // The version decides what is read, not the keys present: stamped 2, the full document has its
    // later switches passed over, and stamped 7 it reads like version 4. A switch the version
    // calls for must be there, and the resolution is required even at version 0.
    const Case cases[] = {
        {"version 2 without the later switches", v2, nullptr, false, false},
        {"version 2 ignores them", with_version(all, 2), nullptr, false, false},
        {"version 3 without overscan", with_version(without(all, "enabled.overscan"), 3), nullptr,
         true, false},
        {"version 4", all, nullptr, true, true},
        {"version 7", with_version(all, 7), nullptr, true, true},
        {"version 3 requires film damage", with_version(without(all, "enabled.film_damage"), 3),
         "enabled.film_damage"},
        {"version 4 requires overscan", without(all, "enabled.overscan"), "enabled.overscan"},
        {"version 0 requires the resolution", with_version(without(v2, "options.resolution"), 0),
         "options.resolution"},
    };
    for (const auto& c : cases) {
        Export target;
        const auto error = morvanta::record_from_json(c.document, "export", target);
        if (c.missing) {
            EXPECT_EQ(error.message(), std::string("JSON Parsing failed - provided NVP (") +
                                           c.missing + ") not found")
                << c.name;
            // Where the document has a resolution it is 2, so the default 1 shows that the failed
            // read did not store it.
            EXPECT_EQ(target.resolution, 1) << c.name;
            continue;
        }
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_EQ(target.resolution, 2) << c.name;
        EXPECT_TRUE(target.gate_weave) << c.name;
        EXPECT_FALSE(target.camera_profile) << c.name;
        // A switch not read keeps the target's value.
        EXPECT_EQ(target.film_damage, c.version_3_read) << c.name;
        // These two are on by default and off in the document, hence the negation: at version 2
        // they stay true, at version 3 they become false.
        EXPECT_EQ(target.film_compression, !c.version_3_read) << c.name;
        EXPECT_EQ(target.developer, !c.version_3_read) << c.name;
        EXPECT_EQ(target.overscan, c.version_4_read) << c.name;
    }
}

TEST(Export, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kDefaultDocument;
    // The parts kIntFlag and IsBool come from RapidJSON's type checks: a boolean is not taken for
    // a number, nor a 0 for false.
    const Case cases[] = {
        {"key without its prefix", replaced(good, "\"enabled.bloom\"", "\"bloom\""),
         "(enabled.bloom) not found"},
        {"nested instead of dotted",
         replaced(good, "\"enabled.grain\": false", "\"enabled\": {\"grain\": false}"),
         "(enabled.grain) not found"},
        {"bool for the resolution",
         replaced(good, "\"options.resolution\": 1", "\"options.resolution\": true"), "kIntFlag"},
        {"number for a switch",
         replaced(good, "\"enabled.vignette\": false", "\"enabled.vignette\": 0"), "IsBool"},
    };
    for (const auto& c : cases) {
        Export target;
        // Neither the default nor the documents' number, both 1, so a target that was reset or
        // partly filled would show.
        target.resolution = 3;
        const auto error = morvanta::record_from_json(c.document, "export", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.resolution, 3) << c.fault;
    }
}

} // namespace
