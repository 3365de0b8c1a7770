/*
 * Checks the conversion of records to JSON text and back through morvanta's wrappers around
 * cereal's archives. Most failure tests edit one spot of a shared golden document, which is what a
 * default Sample prints, and read the result into a Sample holding values that the document does
 * not. A failed read hands back an Error and is expected to leave the target unchanged. Sample's
 * defaults, its member order and the golden text depend on each other, and the edits search for
 * exact snippets of that text, so they have to change together.
 */
#include "core/states/json.h"

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Inner {
    float gain = 0.5f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(gain));
    }
};

// A record in the shape of the state's part records: version 2 added `added`.
struct Sample {
    bool enabled = true;
    float value = 1.5f;
    int count = 2;
    unsigned char mode = 3;
    // The largest 64-bit value has no exact double, so it comes back whole only if it is written
    // and read as an integer.
    std::uint64_t hash = std::numeric_limits<std::uint64_t>::max();
    std::string name = "grain";
    std::vector<float> curve = {0.25f, 1.0f};
    Inner inner;
    float added = 7.0f;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version) {
        ar(CEREAL_NVP(enabled), CEREAL_NVP(value), CEREAL_NVP(count), CEREAL_NVP(mode),
           CEREAL_NVP(hash), CEREAL_NVP(name), CEREAL_NVP(curve), CEREAL_NVP(inner));
        morvanta::member_since(ar, version, 2, "added", added);
    }
};

// Has no version parameter, so its JSON carries no class version. Saving and loading are split
// because they differ: both members are written, but only `flag` has to be there on reading.
struct Optional {
    std::string path = "kept";
    bool flag = false;

    template <class Archive>
    void save(Archive& ar) const {
        ar(CEREAL_NVP(flag), CEREAL_NVP(path));
    }
    template <class Archive>
    void load(Archive& ar) {
        ar(CEREAL_NVP(flag));
        morvanta::read_if_present(ar, "path", path);
    }
};

} // namespace

// Has to stand in the global namespace, because the macro specialises a template of cereal's, and
// before the first use of Sample in an archive.
CEREAL_CLASS_VERSION(Sample, 2)

namespace {

using morvanta::ErrorCode;

// Golden documents are written exactly as the archive prints them: 4-space indentation, the
// class version first in the first object of each versioned type.
constexpr const char* kSampleDocument = R"({
    "sample": {
        "cereal_class_version": 2,
        "enabled": true,
        "value": 1.5,
        "count": 2,
        "mode": 3,
        "hash": 18446744073709551615,
        "name": "grain",
        "curve": [
            0.25,
            1.0
        ],
        "inner": {
            "cereal_class_version": 0,
            "gain": 0.5
        },
        "added": 7.0
    }
})";

TEST(Json, WritesTheGoldenDocument) {
    const auto text = morvanta::record_to_json(Sample{}, "sample");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kSampleDocument);
}

TEST(Json, ReadsBackWhatItWrote) {
    Sample written;
    // 0.1 has no exact binary form, so the text needs enough digits to give back the very same
    // float.
    written.value = -0.1f;
    written.name = "\xc3\xa9t\xc3\xa9 \"quoted\"";
    written.curve = {1, 2, 3};
    written.inner.gain = 3;
    written.added = 9;
    const auto text = morvanta::record_to_json(written, "sample");
    ASSERT_TRUE(text.has_value());

    Sample read;
    read.curve.clear();
    const auto error = morvanta::record_from_json(*text, "sample", read);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_EQ(read.value, written.value);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.curve, written.curve);
    EXPECT_EQ(read.inner.gain, 3.0f);
    EXPECT_EQ(read.added, 9.0f);
}

// cereal writes a type's version with the first object of that type in an archive, and a reader
// remembers it for the later ones. Two Samples with an Inner each therefore give two entries and
// not four.
TEST(Json, StoresTheClassVersionOncePerTypeAndDocument) {
    const auto text = morvanta::write_json([](morvanta::JsonOutputArchive& ar) {
        ar(cereal::make_nvp("first", Sample{}), cereal::make_nvp("second", Sample{}));
    });
    ASSERT_TRUE(text.has_value());
    std::size_t count = 0;
    for (auto at = text->find("cereal_class_version"); at != std::string::npos;
         at = text->find("cereal_class_version", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << *text; // one for Sample, one for Inner

    // Read in the written order: `second` has no version in the text and depends on the one found
    // in `first`.
    Sample first, second;
    const auto error = morvanta::read_json(*text, [&](morvanta::JsonInputArchive& ar) {
        ar(cereal::make_nvp("first", first), cereal::make_nvp("second", second));
    });
    EXPECT_FALSE(error.code) << error.message();
}

// A class of its own for each thread: cereal notes every class an archive meets first in one
// table for the whole process.
template <int N>
struct Numbered {
    int value = N;
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t) {
        ar(CEREAL_NVP(value));
    }
};

template <int... N>
std::vector<std::function<std::string()>> numberedWriters(std::integer_sequence<int, N...>) {
    // The pack expands to one lambda per number, each with a class of its own. A failed write
    // becomes an empty text, which the check at the end of the test rejects.
    return {[] { return morvanta::record_to_json(Numbered<N>{}, "n").value_or(""); }...};
}

TEST(Json, ThreadsMeetingNewClassesAtOnceEachWriteTheirDocument) {
    const auto writers = numberedWriters(std::make_integer_sequence<int, 48>{});
    std::vector<std::string> texts(writers.size());
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t at = 0; at < writers.size(); ++at) {
        threads.emplace_back([&, at] {
            ++ready;
            // Holds every thread until the last has started, so that the first uses of the 48
            // classes fall as close together as possible.
            while (ready < writers.size()) {
                std::this_thread::yield();
            }
            texts[at] = writers[at]();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t at = 0; at < texts.size(); ++at) {
        EXPECT_NE(texts[at].find("\"value\": " + std::to_string(at)), std::string::npos)
            << texts[at];
    }
}

TEST(Json, MembersOfALaterVersionAreReadOnlyFromDocumentsThatHaveThem) {
    struct Case {
        const char* name;
        const char* document;
        bool ok;
        float added;
    };
    // The last row also puts `added` ahead of members that are written before it, since members
    // are looked up by name.
    const Case cases[] = {
        {"version 1 keeps the target's value",
         R"({"s": {"cereal_class_version": 1, "enabled": false, "value": 2, "count": 1,
             "mode": 0, "hash": 1, "name": "", "curve": [], "inner": {"cereal_class_version": 0,
             "gain": 1}}})",
         true, -5.0f},
        {"version 2 requires the member",
         R"({"s": {"cereal_class_version": 2, "enabled": false, "value": 2, "count": 1,
             "mode": 0, "hash": 1, "name": "", "curve": [], "inner": {"cereal_class_version": 0,
             "gain": 1}}})",
         false, -5.0f},
        {"a newer version reads like the current one, extra members ignored",
         R"({"s": {"cereal_class_version": 9, "future": [1], "added": 4, "enabled": false,
             "value": 2, "count": 1, "mode": 0, "hash": 1, "name": "", "curve": [],
             "inner": {"cereal_class_version": 0, "gain": 1}}})",
         true, 4.0f},
    };
    for (const auto& c : cases) {
        Sample target;
        target.added = -5.0f;
        const auto error = morvanta::record_from_json(c.document, "s", target);
        EXPECT_EQ(!error.code, c.ok) << c.name << ": " << error.message();
        EXPECT_EQ(target.added, c.added) << c.name;
        // In the failing row `enabled` is read as false before the lack of `added` shows, yet the
        // target keeps true: nothing is taken over from a partly read record.
        EXPECT_EQ(target.enabled, !c.ok) << c.name;
    }
}

// One valid document, broken one way per row; each must give an Error, never an abort.
TEST(Json, BrokenDocumentsGiveAnErrorAndLeaveTheTargetAlone) {
    struct Case {
        const char* fault;
        std::string document;
        const char* message_part;
    };
    const std::string good = kSampleDocument;
    // Changes the first match only, so `1.5` and `true` hit `value` and `enabled`. A snippet that
    // is not in the document makes std::string::replace throw, because find then returns npos.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Parts such as IsNumber and kIntFlag come from the conditions of RapidJSON's assertions,
    // which cereal turns into exceptions. The number rows pass different limits: 1e39 fits a
    // double but not a float (about 3.4e38), 300 fits an int but not an unsigned char (255), and
    // 3000000000 exceeds an int's 2147483647. Where `inner` becomes a number, the added `x` takes
    // over its braces so that the text still parses.
    const Case cases[] = {
        {"empty text", "", "JSON parse error at offset 0"},
        {"truncated", good.substr(0, 60), "JSON parse error"},
        {"trailing garbage", good + "x", "JSON parse error"},
        {"root is not an object", "[1, 2]", "not an object"},
        {"invalid UTF-8", replace("\"grain\"", "\"gr\xff\""), "JSON parse error"},
        {"missing member", replace("\"count\": 2,", ""),
         "JSON Parsing failed - provided NVP (count) not found"},
        {"missing class version", replace("\"cereal_class_version\": 2,", ""),
         "provided NVP (cereal_class_version) not found"},
        {"text for a float", replace("1.5", "\"1.5\""), "IsNumber"},
        {"float for an int", replace("\"count\": 2", "\"count\": 2.5"), "kIntFlag"},
        {"negative for an unsigned", replace("18446744073709551615", "-1"), "kUint64Flag"},
        {"number for a bool", replace("true", "1"), "IsBool"},
        {"object for an array", replace("[\n            0.25,\n            1.0\n        ]", "{}"),
         "IsArray"},
        {"number for a record", replace("\"inner\": {", "\"inner\": 3, \"x\": {"), "IsObject"},
        {"NaN literal", replace("1.5", "NaN"), "JSON parse error"},
        {"infinite literal", replace("1.5", "-Infinity"), "JSON parse error"},
        {"beyond a double", replace("1.5", "1e400"), "JSON parse error"},
        {"beyond a float", replace("1.5", "1e39"), "out of the range of a float"},
        {"beyond an 8-bit member", replace("\"mode\": 3", "\"mode\": 300"), "out of the member"},
        {"beyond an int", replace("\"count\": 2", "\"count\": 3000000000"), "kIntFlag"},
        // Deep enough to overflow the stack of a recursive parser, copy or writer.
        {"deeply nested",
         "{\"sample\": " + std::string(300000, '[') + std::string(300000, ']') + "}",
         "JSON document is nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        Sample target;
        target.name = "untouched";
        const auto error = morvanta::record_from_json(c.document, "sample", target);
        EXPECT_EQ(error.code.value(), 400) << c.fault;
        EXPECT_NE(error.message().find(c.message_part), std::string::npos)
            << c.fault << ": " << error.message();
        EXPECT_EQ(target.name, "untouched") << c.fault;
    }
}

TEST(Json, TheNestingBoundCountsArraysAndObjectsButNotBracketsInTexts) {
    // Builds `depth` levels counting the root: odd steps open an array, even ones an object, and
    // the second loop closes them in reverse. A depth of 3 with 1 inside gives {"sample": [{"x":
    // 1}]}. The depth has to be at least 1, or the unsigned `depth - 1` wraps around.
    const auto nested = [](std::size_t depth, const std::string& inner) {
        // The root object is the first level.
        std::string text = "{\"sample\": ";
        for (std::size_t i = 1; i < depth; ++i) {
            text += i % 2 ? "[" : "{\"x\": ";
        }
        text += inner;
        for (std::size_t i = depth - 1; i >= 1; --i) {
            text += i % 2 ? "]" : "}";
        }
        return text + "}";
    };
    // The first two rows are one level apart, on either side of the bound. The last is only 3
    // levels deep, but its text holds more than 100 brackets, some after an escaped quote that
    // must not count as the text's end.
    const struct {
        const char* name;
        std::string document;
        bool refused;
    } rows[] = {
        {"at the bound", nested(morvanta::kMaxJsonDepth, "1"), false},
        {"one level beyond", nested(morvanta::kMaxJsonDepth + 1, "1"), true},
        {"brackets in a text", nested(3, "\"[[[[\\\"[[[[" + std::string(100, '{') + "\""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sample target;
        const auto error = morvanta::record_from_json(row.document, "sample", target);
        // `sample` is an array in these documents, so reading fails in each row and only the
        // message tells the depth bound from the type error.
        ASSERT_TRUE(error.code); // never a Sample
        EXPECT_EQ(error.message().find("nested deeper") != std::string::npos, row.refused)
            << error.message();
    }
}

// The parser's exact path once read 0e-100 as 1.01e+31 and refused 0e400.
TEST(Json, EverySpellingOfZeroReadsAsZero) {
    struct Case {
        const char* number;
        float value;
        // Needed because -0.0f == 0.0f holds, so comparing values would miss a lost sign.
        bool negative;
    };
    // Zero comes up in two ways: digits that are all zero whatever the exponent, and numbers too
    // small for a float. An exponent such as -99999999999 does not even fit 32 bits.
    const Case cases[] = {
        {"0e-100", 0.0f, false},
        {"0E-100", 0.0f, false},
        {"0.000e-30", 0.0f, false},
        {"0.00000000000000000000000", 0.0f, false},
        {"0e400", 0.0f, false},
        {"0.0E+400", 0.0f, false},
        {"-0e-100", 0.0f, true},
        {"-0.0", 0.0f, true},
        {"1.0000000001e-2147483647", 0.0f, false},
        {"-12345678901234567890.5e-99999999999", 0.0f, true},
        // Numbers that are not zero keep their value.
        {"2.5e-30", 2.5e-30f, false},
        {"100e-2", 1.0f, false},
        {"0.5", 0.5f, false},
        {"-3E1", -30.0f, true},
    };
    const std::string good = kSampleDocument;
    for (const auto& c : cases) {
        std::string text = good;
        text.replace(text.find("1.5"), 3, c.number);
        Sample target;
        const auto error = morvanta::record_from_json(text, "sample", target);
        ASSERT_FALSE(error.code) << c.number << ": " << error.message();
        EXPECT_EQ(target.value, c.value) << c.number;
        EXPECT_EQ(std::signbit(target.value), c.negative) << c.number;
    }

    // Inside a text the same characters are text.
    std::string text = good;
    // The escaped quote stands between two spellings of zero, so anything that takes it for the
    // end of the text would treat the second as a number.
    text.replace(text.find("\"grain\""), 7, "\"0e-100 \\\" 0e-100\"");
    Sample target;
    ASSERT_FALSE(morvanta::record_from_json(text, "sample", target).code);
    EXPECT_EQ(target.name, "0e-100 \" 0e-100");
}

TEST(Json, ReadingReportsTheCallersCode) {
    Sample target;
    const auto error = morvanta::record_from_json("{", "sample", target, ErrorCode::read_only);
    EXPECT_EQ(error.code, ErrorCode::read_only);
}

// JSON has no literal for NaN or infinity. The three samples put one in a direct member, an array
// element and a nested record, since a check of direct members alone would miss the last two.
TEST(Json, NonFiniteNumbersCannotBeWritten) {
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    Sample in_member, in_array, in_nested;
    in_member.value = kNan;
    in_array.curve = {1, -kInf, 2};
    in_nested.inner.gain = kInf;
    for (const Sample* sample : {&in_member, &in_array, &in_nested}) {
        const auto text = morvanta::record_to_json(*sample, "sample");
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().code.value(), 400);
        EXPECT_NE(text.error().message().find("JSON cannot hold the number"), std::string::npos)
            << text.error().message();
    }
}

TEST(Json, OptionalMembersAreReadOnlyWhenPresent) {
    Optional target;
    EXPECT_FALSE(morvanta::record_from_json(R"({"o": {"flag": true}})", "o", target).code);
    EXPECT_TRUE(target.flag);
    EXPECT_EQ(target.path, "kept");

    EXPECT_FALSE(
        morvanta::record_from_json(R"({"o": {"path": "new", "flag": true}})", "o", target).code);
    EXPECT_EQ(target.path, "new");

    // A member that is present with the wrong type is an error and does not count as absent.
    const auto error =
        morvanta::record_from_json(R"({"o": {"flag": true, "path": 1}})", "o", target);
    EXPECT_EQ(error.code.value(), 400);
    EXPECT_EQ(target.path, "new");
}

} // namespace
