/*
 * Tests how FilmProfileRecord is read from and written to JSON and MessagePack. required_only() is
 * the smallest object that reads, and the rejection cases change it in one place at a time, so
 * that a failure points to a single rule. every_field_set() gives each field a value other than
 * its default, so a field lost on a round trip shows in the comparison. Stored bytes go through
 * from_msgpack(), which has to enforce the same rules as the JSON constructor and also refuse
 * excessive nesting, false element counts and leftover bytes.
 */
#include "platform/film_profile_record.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using morvanta::platform::FilmProfileRecord;
using nlohmann::json;

json required_only() {
    return json{{"id", "adox-color-implosion-100"},
                {"author", "a"},
                {"caption", "Adox Color Implosion 100"},
                {"maintainer", "m"},
                {"revision", 3},
                {"url", "u"},
                {"file_size", 10},
                {"datetime", 20}};
}

// Some values test the width of their fields: file_size and datetime do not fit in 32 bits, and
// download_count, 4,000,000,000, fits only if the 32 bits are unsigned. 0.25 is exact in binary,
// so the float compares equal after a round trip.
FilmProfileRecord every_field_set() {
    FilmProfileRecord r;
    r.id = "kodak:endura-glossy:paper";
    r.url = "https://profiles.invalid/endura";
    r.file_size = 5'000'000'000ULL;
    r.revision = -2;
    r.updated_at = -7;
    r.local_path = "\\LUTs\\print\\endura.mlut";
    r.caption = "Endura";
    r.description = "d";
    r.author = "a";
    r.maintainer = "m";
    r.tags = "paper glossy";
    r.is_published = true;
    r.is_photo_enabled = false;
    r.is_video_enabled = false;
    r.license_matrix = {1, 0, -2};
    r.download_count = 4'000'000'000U;
    r.datetime = 1'700'000'000'000LL;
    r.ISO_index = 400;
    r.expand_mode = 2;
    r.expand_impact = 0.25f;
    r.color_type = -1;
    r.film_type = 5;
    r.exports_count = 6;
    r.exports_files = 7;
    return r;
}

TEST(FilmProfileRecord, RequiredKeysAloneLeaveTheDefaults) {
    const FilmProfileRecord record(required_only());
    EXPECT_EQ(record.id, "adox-color-implosion-100");
    EXPECT_EQ(record.revision, 3);
    EXPECT_EQ(record.file_size, 10u);
    EXPECT_EQ(record.datetime, 20);
    EXPECT_TRUE(record.local_path.empty());
    EXPECT_EQ(record.expand_mode, -1);
    EXPECT_EQ(record.expand_impact, 0.0f);
    EXPECT_FALSE(record.is_published);
    EXPECT_TRUE(record.is_photo_enabled);
    EXPECT_TRUE(record.is_video_enabled);
    EXPECT_EQ(record.exports_count, 0u);

    // The flag is true by default, so reading false shows that the key is looked at and not just
    // defaulted.
    json without_video = required_only();
    without_video["is_video_enabled"] = false;
    EXPECT_FALSE(FilmProfileRecord(without_video).is_video_enabled);
}

// Reads into a record that is already filled. A local_path left from the earlier content would tie
// the new record to the file of another profile.
TEST(FilmProfileRecord, ReadingAgainClearsALocalPathTheObjectLacks) {
    FilmProfileRecord record = every_field_set();
    record.from_json(required_only());
    EXPECT_TRUE(record.local_path.empty());
}

// Compares the whole text, so a renamed, missing or additional key fails. The two exports fields
// are grouped in one nested object, and the keys are sorted because nlohmann's default object type
// is an ordered map. 0.5 is exact in binary and prints without rounding digits.
TEST(FilmProfileRecord, WritesEveryFieldUnderItsKeyInSortedOrder) {
    FilmProfileRecord record;
    record.id = "p";
    record.expand_impact = 0.5f;
    EXPECT_EQ(record.to_json().dump(),
              R"({"ISO_index":0,"author":"","caption":"","color_type":0,"datetime":0,)"
              R"("description":"","download_count":0,"expand_impact":0.5,"expand_mode":-1,)"
              R"("exports":{"count":0,"files":0},"file_size":0,"film_type":0,"id":"p",)"
              R"("is_photo_enabled":true,"is_published":false,"is_video_enabled":true,)"
              R"("license_matrix":[],"local_path":"","maintainer":"","revision":0,"tags":"",)"
              R"("updated_at":0,"url":""})");
}

TEST(FilmProfileRecord, RoundTripsThroughJsonAndMessagePack) {
    const FilmProfileRecord record = every_field_set();
    EXPECT_EQ(FilmProfileRecord(record.to_json()), record);
    const std::vector<std::uint8_t> stored = record.to_msgpack();
    // The stored form is exactly the library's encoding of to_json(), so the two formats cannot
    // drift apart.
    EXPECT_EQ(stored, json::to_msgpack(record.to_json()));
    EXPECT_EQ(FilmProfileRecord::from_msgpack(stored), record);
}

// An unknown key is accepted on reading but lost when the record is written again.
TEST(FilmProfileRecord, IgnoresUnknownKeysAndDoesNotWriteThemBack) {
    json object = required_only();
    object["colour_science"] = {{"version", 9}};
    const FilmProfileRecord record(object);
    EXPECT_FALSE(record.to_json().contains("colour_science"));
}

TEST(FilmProfileRecord, FloatsTruncateTowardZeroForIntegerFields) {
    json object = required_only();
    object["revision"] = -3.9;
    object["ISO_index"] = 200.7;
    object["license_matrix"] = {1.9, 0, 2};
    const FilmProfileRecord record(object);
    EXPECT_EQ(record.revision, -3);
    EXPECT_EQ(record.ISO_index, 200u);
    EXPECT_EQ(record.license_matrix, (std::vector<std::int32_t>{1, 0, 2}));
}

TEST(FilmProfileRecord, RejectsObjectsThatBreakTheReadingRules) {
    struct Case {
        const char* name;
        json object;
    };
    std::vector<Case> cases;
    // One case for each required key, with just that key removed and the key itself as the name of
    // the case.
    for (const char* key :
         {"id", "author", "caption", "maintainer", "revision", "url", "file_size", "datetime"}) {
        json object = required_only();
        object.erase(key);
        cases.push_back({key, object});
    }
    // Returns a valid object with one key replaced or added, so the named key is the only reason
    // to refuse it.
    const auto with = [](const char* key, json value) {
        json object = required_only();
        object[key] = std::move(value);
        return object;
    };
    cases.push_back({"id is a number", with("id", 5)});
    cases.push_back({"revision is text", with("revision", "3")});
    cases.push_back({"revision is a flag", with("revision", true)});
    cases.push_back({"optional flag is a number", with("is_published", 1)});
    cases.push_back({"optional text is null", with("tags", nullptr)});
    cases.push_back({"exports lacks files", with("exports", json{{"count", 1}})});
    cases.push_back({"exports is a number", with("exports", 3)});
    cases.push_back({"licence matrix is a number", with("license_matrix", 1)});
    cases.push_back({"licence matrix holds text", with("license_matrix", json{"1"})});
    // A plain cast to an unsigned type would turn -1 into a huge size instead of an error.
    cases.push_back({"negative size", with("file_size", -1)});
    // 1LL << 40 is 1,099,511,627,776, far past the largest 32-bit value of 2,147,483,647.
    cases.push_back({"revision past 32 bits", with("revision", 1LL << 40)});
    cases.push_back({"expand_mode huge float", with("expand_mode", 1e20)});
    // NaN slips through a range check written as "below the minimum or above the maximum", since
    // both comparisons are false, so it needs a check of its own.
    cases.push_back({"expand_mode NaN", with("expand_mode", std::nan(""))});
    cases.push_back({"expand_impact infinite", with("expand_impact", INFINITY)});
    cases.push_back({"not an object", json::array({required_only()})});

    for (const Case& c : cases) {
        // Through MessagePack too: that is how NaN reaches the reader from a database.
        EXPECT_ANY_THROW(FilmProfileRecord{c.object}) << c.name;
        EXPECT_ANY_THROW(FilmProfileRecord::from_msgpack(json::to_msgpack(c.object))) << c.name;
    }
}

// Four ways to miss the rule: a nil byte after a complete record, a record cut short by three
// bytes, JSON text, and no bytes at all. The text fails because MessagePack reads its first byte,
// 0x7b, as the number 123 and not as an object.
TEST(FilmProfileRecord, StoredBytesMustBeExactlyOneValue) {
    std::vector<std::uint8_t> stored = json::to_msgpack(required_only());
    EXPECT_NO_THROW(FilmProfileRecord::from_msgpack(stored));

    std::vector<std::uint8_t> trailing = stored;
    trailing.push_back(0xc0);
    std::vector<std::uint8_t> truncated(stored.begin(), stored.end() - 3);
    const std::vector<std::uint8_t> text = {'{', '}'};
    for (const auto& bytes : {trailing, truncated, text, std::vector<std::uint8_t>{}}) {
        EXPECT_ANY_THROW(FilmProfileRecord::from_msgpack(bytes));
    }
}

// Nested 60,000 to 70,000 deep, the stored bytes once overflowed the decoder's stack.
TEST(FilmProfileRecord, HostileMessagePackIsRefusedWithoutCrashing) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message_part;
    };
    std::vector<std::uint8_t> deep(70000, 0x91); // each an array of one element
    deep.push_back(0xc0);
    // A map of one key, "a", holding the deep arrays: the record's own level comes first.
    std::vector<std::uint8_t> deep_member = {0x81, 0xa1, 'a'};
    deep_member.insert(deep_member.end(), deep.begin(), deep.end());
    // In the third case 0xdd starts an array with a 32-bit count, here 4,294,967,295, while the
    // whole input has 6 bytes. In the last, 0xde starts a map with a 16-bit count of 65,535. The
    // count has to be held against the bytes present before memory is reserved for it.
    const Case cases[] = {
        {"deep arrays", deep, "nested deeper than 64"},
        {"deep under a key", deep_member, "nested deeper than 64"},
        {"an array claiming 4 billion elements",
         {0xdd, 0xff, 0xff, 0xff, 0xff, 0xc0},
         "container of 4294967295 elements in 6 bytes"},
        {"a map claiming 65,535 pairs", {0xde, 0xff, 0xff, 0xa1, 'a', 0xc0}, "65535 elements"},
    };
    for (const Case& c : cases) {
        // The message is checked as well as the throw, to show that the intended bound refused the
        // input and not some later step.
        try {
            FilmProfileRecord::from_msgpack(c.bytes);
            ADD_FAILURE() << c.name << " was read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << e.what();
        }
    }

    // Nesting within the bound, under a key the record does not know, still reads.
    json nested = json::array();
    // Sixty wraps around an empty array make 61 levels, and the record's own map makes 62, just
    // within the limit of 64.
    for (int i = 0; i < 60; ++i) {
        nested = json::array({nested});
    }
    json object = required_only();
    object["future"] = nested;
    EXPECT_EQ(FilmProfileRecord::from_msgpack(json::to_msgpack(object)).id,
              "adox-color-implosion-100");
}

} // namespace
