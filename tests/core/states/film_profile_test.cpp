/*
 * Checks how three film-related state records look by default, how they are written to JSON and
 * how they are read back from good, older and broken documents. The records travel together in one
 * struct, so a single golden text covers them all. Writing goes through text_of and reading
 * through read_into, which works on a copy and hands it over only when the read succeeds. Most
 * reading tests change one thing in the golden text, read it into a target prepared with telling
 * values, and compare the target's written text before and after. The golden text must therefore
 * match the writer exactly, or the tests built on it start from a form the program does not write.
 */
#include "core/states/film_profile.h"

#include "tests/core/states/json_edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using morvanta::Error;
using morvanta::states::Cut;
using morvanta::states::Expand;
using morvanta::states::FilmCompression;
using morvanta::states::FilmProfile;
using morvanta::states::MappedValue;
using morvanta::testing::edited;
using morvanta::testing::Json;
using morvanta::testing::replaced;

// The three film records of a state, in one document as the state writes them.
struct FilmRecords {
    FilmProfile film;
    FilmCompression film_compression;
    Expand expand;

    // One function serves both archives. CEREAL_NVP takes the member name as the JSON key, so
    // renaming a member here changes the document. The order matters as well: film_compression
    // goes before expand, which makes white_point the first Cut the archive meets and so the one
    // that carries the class version.
    template <class Archive>
    void serialize(Archive& ar) {
        ar(CEREAL_NVP(film), CEREAL_NVP(film_compression), CEREAL_NVP(expand));
    }
};

// The defaults as the archive writes them. Cut carries its class version only in its first
// object, white_point; the expand points that follow carry none.
constexpr const char* kFilmDocument = R"({
    "film": {
        "cereal_class_version": 3,
        "enabled": true,
        "iso_index": 0.0,
        "compression_impact": {
            "value": 100.0,
            "min": 0.0,
            "max": 100.0
        },
        "compression_enabled": true,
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
        "compensate_paper": false
    },
    "film_compression": {
        "cereal_class_version": 1,
        "enabled": false,
        "impact": {
            "value": 60.0,
            "min": 0.0,
            "max": 100.0
        },
        "white_point": {
            "cereal_class_version": 1,
            "value": 100.0,
            "min": 50.0,
            "max": 120.0
        },
        "range": {
            "value": 30.0,
            "min": 0.0,
            "max": 100.0
        },
        "color_density": {
            "value": 50.0,
            "min": 0.0,
            "max": 100.0
        }
    },
    "expand": {
        "cereal_class_version": 2,
        "enabled": true,
        "auto_enabled": false,
        "blacks": {
            "value": 0.0,
            "min": -20.0,
            "max": 30.0
        },
        "whites": {
            "value": 100.0,
            "min": 30.0,
            "max": 120.0
        },
        "value.mode": 0,
        "value.impact": 1.0,
        "clipping": {
            "low": 0.0010000000474974514,
            "high": 0.0010000000474974514
        }
    }
})";

std::string text_of(const FilmRecords& records) {
    // The cast is needed because serialize is not const: the same function assigns the members
    // when it reads. A failed write comes back as text with the reason, so a comparison with the
    // golden document fails and shows what went wrong.
    const auto text = morvanta::write_json(
        [&](morvanta::JsonOutputArchive& ar) { const_cast<FilmRecords&>(records).serialize(ar); });
    return text ? *text : "write failed: " + text.error().message();
}

// Assigns only on success, as record_from_json does for one record.
Error read_into(const std::string& text, FilmRecords& records) {
    // The copy starts with the target's own values, so members that the document does not store,
    // such as include and opacity, survive a successful read.
    FilmRecords copy = records;
    Error error =
        morvanta::read_json(text, [&](morvanta::JsonInputArchive& ar) { copy.serialize(ar); });
    // An error may come after some members were already read into the copy. Dropping the whole
    // copy keeps a half-read record from reaching the caller.
    if (!error.code) {
        records = copy;
    }
    return error;
}

// Compares all five numbers exactly. The ends lo and hi are not part of the JSON text, so text
// comparisons cannot notice a change in them. The name tells which row of a table failed.
void expect_slider(const MappedValue& actual, const MappedValue& expected, const char* name) {
    EXPECT_EQ(actual.value, expected.value) << name;
    EXPECT_EQ(actual.min, expected.min) << name;
    EXPECT_EQ(actual.max, expected.max) << name;
    EXPECT_EQ(actual.lo, expected.lo) << name;
    EXPECT_EQ(actual.hi, expected.hi) << name;
}

// Looks at the members in memory rather than at the text, because include, opacity and the lo and
// hi ends do not show up in the golden document.
TEST(FilmRecords, Defaults) {
    const FilmRecords r;
    EXPECT_TRUE(r.film.include);
    EXPECT_TRUE(r.film.enabled);
    EXPECT_FALSE(r.film.compensate_paper);
    EXPECT_EQ(r.film.iso_index, 0.0f);
    EXPECT_TRUE(r.film.compression_enabled);
    EXPECT_TRUE(r.film.profile.id.empty());
    EXPECT_TRUE(r.film_compression.include);
    EXPECT_FALSE(r.film_compression.enabled);
    EXPECT_TRUE(r.expand.include);
    EXPECT_TRUE(r.expand.enabled);
    EXPECT_FALSE(r.expand.auto_enabled);
    EXPECT_EQ(r.expand.value.mode, 0);
    EXPECT_EQ(r.expand.value.impact, 1.0f);
    // Compared as floats. The float nearest to 0.001 is what the golden document spells out as
    // 0.0010000000474974514.
    EXPECT_EQ(r.expand.clipping.low, 0.001f);
    EXPECT_EQ(r.expand.clipping.high, 0.001f);

    // Each row lists value, min and max of a Cut. The actual side is a reference into r, so r has
    // to outlive the table.
    const struct {
        const char* name;
        const Cut& actual;
        Cut expected;
    } cuts[] = {
        {"white_point", r.film_compression.white_point, {100, 50, 120}},
        {"blacks", r.expand.blacks, {0, -20, 30}},
        {"whites", r.expand.whites, {100, 30, 120}},
    };
    for (const auto& cut : cuts) {
        EXPECT_EQ(cut.actual.value, cut.expected.value) << cut.name;
        EXPECT_EQ(cut.actual.min, cut.expected.min) << cut.name;
        EXPECT_EQ(cut.actual.max, cut.expected.max) << cut.name;
    }
    // A MappedValue row has two more numbers than a Cut row, for lo and hi. The range slider is
    // the odd one out, ending at 0.9 where the others end at 1.
    const struct {
        const char* name;
        const MappedValue& actual;
        MappedValue expected;
    } sliders[] = {
        {"opacity", r.film.opacity, {100, 0, 100, 0, 1}},
        {"compression_impact", r.film.compression_impact, {100, 0, 100, 0, 1}},
        {"impact", r.film_compression.impact, {60, 0, 100, 0, 1}},
        {"range", r.film_compression.range, {30, 0, 100, 0, 0.9f}},
        {"color_density", r.film_compression.color_density, {50, 0, 100, 0, 1}},
    };
    for (const auto& slider : sliders) {
        expect_slider(slider.actual, slider.expected, slider.name);
    }
}

// Compares the text character by character, so key order, indentation, the place of the class
// versions and the form of numbers such as 0.0 are all fixed here.
TEST(FilmRecordsJson, WritesTheGoldenDocument) {
    EXPECT_EQ(text_of(FilmRecords{}), kFilmDocument);
}

TEST(FilmRecordsJson, ReadsBackWhatItWroteAndKeepsWhatIsNeverStored) {
    // The values set below differ from the defaults while the slider ranges stay. A value that the
    // reader skipped would keep its default in the second object and make the two texts differ.
    FilmRecords written;
    written.film.enabled = false;
    written.film.compensate_paper = true;
    written.film.iso_index = -1.5f;
    written.film.compression_enabled = false;
    written.film.compression_impact.value = 40.0f;
    written.film.profile.set_profile("kodak-portra-400", "/LUTs/film/portra.mlut");
    written.film_compression.enabled = true;
    written.film_compression.impact.value = 10.0f;
    written.film_compression.white_point.value = 80.0f;
    written.film_compression.range.value = 90.0f;
    written.film_compression.color_density.value = 0.0f;
    written.expand.enabled = false;
    written.expand.auto_enabled = true;
    written.expand.blacks.value = 10.0f;
    written.expand.whites.value = 90.0f;
    written.expand.value = {1, 0.5f};
    written.expand.clipping = {0.01f, 0.02f};
    const std::string text = text_of(written);

    // These four values are not stored and differ from their defaults. They must still be here
    // after the read, which shows that it neither resets them nor takes them from the document.
    FilmRecords read;
    read.film.include = false;
    read.film.opacity.value = 25.0f;
    read.film_compression.include = false;
    read.expand.include = false;
    const auto error = read_into(text, read);
    ASSERT_FALSE(error.code) << error.message();
    // Writing the result again compares the stored members in one step. It cannot notice a member
    // missing from both writer and reader, hence the direct checks of two members that follow.
    EXPECT_EQ(text_of(read), text);
    EXPECT_EQ(read.expand.value.mode, 1);
    EXPECT_EQ(read.expand.clipping.high, 0.02f);
    EXPECT_FALSE(read.film.include);
    EXPECT_FALSE(read.film_compression.include);
    EXPECT_FALSE(read.expand.include);
    EXPECT_EQ(read.film.opacity.value, 25.0f);
    EXPECT_EQ(text.find("opacity"), std::string::npos);
}

// One table for the family: each row edits the default document; a failed read leaves the
// target as it was, a successful one keeps compensate_paper unless the version has it.
TEST(FilmRecordsJson, VersionCases) {
    // edit changes the parsed default document, and message is a part of the expected error text,
    // used only when ok is false. compensate_paper_read says whether the document's false must
    // replace the target's true.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool ok;
        const char* message;
        bool compensate_paper_read;
    };
    const Case cases[] = {
        {"film version 0",
         [](Json& d) {
             // The member is erased along with the version change, so the read can succeed only if
             // version 0 does not ask for it. The rows together place the change at version 2:
             // versions 0 and 1 leave compensate_paper alone, versions 2, 3 and 4 read it.
             d["film"]["cereal_class_version"] = 0;
             d["film"].erase("compensate_paper");
         },
         true, "", false},
        {"film version 1",
         [](Json& d) {
             d["film"]["cereal_class_version"] = 1;
             d["film"].erase("compensate_paper");
         },
         true, "", false},
        {"film version 2", [](Json& d) { d["film"]["cereal_class_version"] = 2; }, true, "", true},
        {"film version 3 needs compensate_paper",
         [](Json& d) { d["film"].erase("compensate_paper"); }, false,
         "JSON Parsing failed - provided NVP (compensate_paper) not found", false},
        {"film version 1 still needs the profile",
         [](Json& d) {
             // An old version excuses compensate_paper alone; the profile is required here too.
             d["film"]["cereal_class_version"] = 1;
             d["film"].erase("profile");
         },
         false, "NVP (profile) not found", false},
        {"a newer film version reads like version 3",
         [](Json& d) {
             // The added opacity entry shows that a key the reader does not ask for does not stop
             // the read.
             d["film"]["cereal_class_version"] = 4;
             d["film"]["opacity"] = {{"value", 1}, {"min", 0}, {"max", 100}};
         },
         true, "", true},
        {"compression needs white_point",
         [](Json& d) { d["film_compression"].erase("white_point"); }, false,
         "NVP (white_point) not found", false},
        {"the first Cut needs its class version",
         [](Json& d) { d["film_compression"]["white_point"].erase("cereal_class_version"); }, false,
         "NVP (cereal_class_version) not found", false},
        {"expand version 1 has the members of version 2",
         [](Json& d) { d["expand"]["cereal_class_version"] = 1; }, true, "", true},
        {"expand version 2 needs clipping", [](Json& d) { d["expand"].erase("clipping"); }, false,
         "NVP (clipping) not found", false},
        {"expand version 1 needs clipping",
         [](Json& d) {
             // The older version number does not make clipping optional: versions 1 and 2 of
             // expand need the same members.
             d["expand"]["cereal_class_version"] = 1;
             d["expand"].erase("clipping");
         },
         false, "NVP (clipping) not found", false},
        {"expand needs value.impact", [](Json& d) { d["expand"].erase("value.impact"); }, false,
         "NVP (value.impact) not found", false},
        {"clipping needs high", [](Json& d) { d["expand"]["clipping"].erase("high"); }, false,
         "NVP (high) not found", false},
    };
    for (const auto& c : cases) {
        FilmRecords target;
        // Both flags are the opposite of what the default document holds. After a good read,
        // enabled must have turned true, while compensate_paper turns false only if it was read.
        // With film version 1 it stays true, with version 2 it becomes false.
        target.film.compensate_paper = true;
        target.film.enabled = false;
        const std::string before = text_of(target);
        const auto error = read_into(edited(kFilmDocument, c.edit), target);
        if (!c.ok) {
            EXPECT_EQ(error.code.value(), 400) << c.name;
            EXPECT_NE(error.message().find(c.message), std::string::npos)
                << c.name << ": " << error.message();
            EXPECT_EQ(text_of(target), before) << c.name;
            continue;
        }
        // ASSERT ends the whole test, so the rows after a failing one do not run; the EXPECT
        // checks let the loop go on.
        ASSERT_FALSE(error.code) << c.name << ": " << error.message();
        EXPECT_TRUE(target.film.enabled) << c.name;
        EXPECT_EQ(target.film.compensate_paper, !c.compensate_paper_read) << c.name;
    }
}

TEST(FilmRecordsJson, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        // fault names the row in failure output, and message is a part of the error text. Names
        // such as IsNumber and kIntFlag come from the conditions RapidJSON checks when a value is
        // fetched as a certain type.
        const char* fault;
        std::string document;
        const char* message;
    };
    const std::string good = kFilmDocument;
    auto set = [&](std::function<void(Json&)> edit) { return edited(good, edit); };
    // Most rows edit the parsed document. NaN and Infinity are not JSON values, so those rows
    // change the raw text instead. The white point row also matches the min line, because a value
    // of 100.0 occurs in several sliders. The push of 1e300 is a valid JSON number that fits a
    // double but not a float, whose largest value is about 3.4e38.
    const Case cases[] = {
        {"text for the push", set([](Json& d) { d["film"]["iso_index"] = "1"; }), "IsNumber"},
        {"number for a flag", set([](Json& d) { d["film"]["compression_enabled"] = 0; }), "IsBool"},
        {"NaN push", replaced(good, "\"iso_index\": 0.0", "\"iso_index\": NaN"),
         "JSON parse error"},
        {"push beyond a float", set([](Json& d) { d["film"]["iso_index"] = 1e300; }),
         "out of the range of a float"},
        {"infinite white point",
         replaced(good, "\"value\": 100.0,\n            \"min\": 50.0",
                  "\"value\": Infinity,\n            \"min\": 50.0"),
         "JSON parse error"},
        {"fractional mode", set([](Json& d) { d["expand"]["value.mode"] = 1.5; }), "kIntFlag"},
        {"mode beyond 32 bits", set([](Json& d) { d["expand"]["value.mode"] = 5000000000; }),
         "kIntFlag"},
        {"text for a clipping level", set([](Json& d) { d["expand"]["clipping"]["low"] = "x"; }),
         "IsNumber"},
        {"number for the profile", set([](Json& d) { d["film"]["profile"] = 4; }), "IsObject"},
        {"array for the profile", set([](Json& d) {
             // A number fails as soon as an object is expected. An array gets past that point but
             // has no named entries, so the first key looked up, id, is reported.
             d["film"]["profile"] = {1, 2};
         }),
         "NVP (id) not found"},
    };
    for (const auto& c : cases) {
        FilmRecords target;
        // One mark sits in the first record and one in the last. When the fault is in expand, film
        // has already been read into the copy, so an unchanged id shows that the earlier part is
        // dropped too.
        target.film.profile.id = "untouched";
        target.expand.blacks.value = 5.0f;
        const std::string before = text_of(target);
        const auto error = read_into(c.document, target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(text_of(target), before) << c.fault;
    }
}

// A preset may hold any blending mode, not only the tool's two; a number that is no blending mode
// falls back to Normal and the rest of the record still reads.
TEST(ExpandJson, EveryBlendingModeIsKeptAndAnUnknownOneFallsBackToNormal) {
    // The rows sit on both sides of the limit: 8 is kept and 9 becomes 0. The value 2147483647
    // still fits 32 bits, so it is read and replaced, whereas the 5000000000 of the test above
    // does not fit and is an error.
    const struct {
        std::int64_t stored;
        std::int32_t read;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 8}, {9, 0}, {-3, 0}, {2147483647, 0}};
    for (const auto& c : cases) {
        FilmRecords target;
        const auto error = read_into(
            edited(kFilmDocument, [&](Json& d) { d["expand"]["value.mode"] = c.stored; }), target);
        ASSERT_FALSE(error.code) << c.stored << ": " << error.message();
        EXPECT_EQ(target.expand.value.mode, c.read) << c.stored;
        EXPECT_EQ(target.expand.whites.value, 100.0f) << c.stored;
    }
}

} // namespace
