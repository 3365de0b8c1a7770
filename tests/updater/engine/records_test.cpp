// The profile service's records: defaults, checked conversions and the writers.
#include "platform/service_records.h"

#include <gtest/gtest.h>

namespace {

using morvanta::camera::Format;
using morvanta::camera::Model;
using morvanta::camera::ProfileInfo;
using morvanta::camera::References;
using nlohmann::json;

// Reads records from JSON literals and checks the defaults, the conversions with their error texts
// and the way back through to_json. A missing key keeps the field's default, while a key with a
// value of the wrong type or range throws std::invalid_argument. In the literals, a braced list of
// pairs that start with a string becomes an object, and other braced lists become arrays.
TEST(CameraProfile, AnIdAloneKeepsTheDefaults) {
    const ProfileInfo info = ProfileInfo::from_json({{"id", "cam"}});
    EXPECT_EQ(info.id, "cam");
    EXPECT_EQ(info.revision, 0);
    EXPECT_EQ(info.file_size, 0u);
    EXPECT_FALSE(info.is_published);
    EXPECT_TRUE(info.is_photo_enabled);
    EXPECT_TRUE(info.is_video_enabled);
    EXPECT_TRUE(info.caption.empty() && info.url.empty() && info.vendor_id.empty());
    // Input that is not an object gives a default record instead of an exception.
    EXPECT_EQ(ProfileInfo::from_json(json::array({1})), ProfileInfo{});
}

TEST(CameraProfile, ConversionsAreChecked) {
    EXPECT_EQ(ProfileInfo::from_json({{"license_matrix", {1, 0, 2}}}).license_matrix,
              (std::vector<std::int32_t>{1, 0, 2}));
    // Fractions are cut off towards zero: 1.9 becomes 1 and, below, -3.7 becomes -3.
    EXPECT_EQ(ProfileInfo::from_json({{"license_matrix", {1.9}}}).license_matrix,
              std::vector<std::int32_t>{1});
    EXPECT_EQ(ProfileInfo::from_json({{"revision", -3.7}}).revision, -3);
    // The message names the key and both types. The last two rows have the right type but not the
    // range: -1 for an unsigned size and 3e10 for a revision. Null is not treated like a missing
    // key, it is an error.
    const struct {
        json value;
        const char* message;
    } rows[] = {
        {{{"revision", "3"}}, "profile record \"revision\": type must be number, but is string"},
        {{{"revision", nullptr}}, "profile record \"revision\": type must be number, but is null"},
        {{{"tags", {"a", "b"}}}, "profile record \"tags\": type must be string, but is array"},
        {{{"is_published", 1}},
         "profile record \"is_published\": type must be boolean, but is number"},
        {{{"license_matrix", {1, "x"}}},
         "profile record \"license_matrix\": type must be number, but is string"},
        {{{"file_size", -1}}, "profile record \"file_size\": does not fit its field"},
        {{{"revision", 3e10}}, "profile record \"revision\": does not fit its field"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.dump());
        try {
            ProfileInfo::from_json(row.value);
            // Reached only if nothing was thrown.
            ADD_FAILURE() << "read without error";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(CameraProfile, WritingAndReadingBackGivesTheSameRecord) {
    // A field lost on the way would come back as its default, so the values differ from the known
    // ones; the three flags, for instance, are each reversed. The file size is the largest 64-bit
    // value, and updated_at lies outside the 32-bit range.
    ProfileInfo info;
    info.id = "cam";
    info.url = "https://p.example.com/c.clut";
    info.file_size = 18446744073709551615ULL;
    info.revision = -2;
    info.updated_at = -9000000000LL;
    info.local_path = "/LUTs/camera/1.clut";
    info.caption = "Caption";
    info.description = "Beschreibung ü";
    info.author = "A";
    info.maintainer = "M";
    info.tags = "t1 t2";
    info.is_published = true;
    info.is_photo_enabled = false;
    info.is_video_enabled = false;
    info.license_matrix = {3, 1};
    info.vendor_id = "v";
    info.model_id = "m";
    info.format_id = "f";
    const json written = info.to_json();
    // One key for each of the 18 fields set above; a new field has to be added in both places.
    EXPECT_EQ(written.size(), 18u);
    EXPECT_TRUE(written["file_size"].is_number_unsigned());
    // Goes through text, so number formatting and the non-ASCII description are covered too.
    EXPECT_EQ(ProfileInfo::from_json(json::parse(written.dump())), info);
}

TEST(CameraReferences, ListsAreOptionalAndRecordsKeepTheirDefaults) {
    // The extra pair of braces makes a list holding one record.
    const References only_vendors =
        References::from_json({{"camera_vendors", {{{"id", "v"}, {"caption", "Vendor"}}}}});
    ASSERT_EQ(only_vendors.vendors.size(), 1u);
    EXPECT_EQ(only_vendors.vendors[0].caption, "Vendor");
    EXPECT_TRUE(only_vendors.models.empty());
    EXPECT_TRUE(only_vendors.formats.empty());

    // A format without a revision starts at 1, unlike a profile, which starts at 0.
    EXPECT_EQ(Format::from_json({{"id", "f"}}).revision, 1);
    EXPECT_EQ(Format::from_json({{"revision", 4}}).revision, 4);
    EXPECT_EQ(Model::from_json({{"formats", {"a", "b"}}}).formats,
              (std::vector<std::string>{"a", "b"}));
    // A list may be absent, but one that is present must be an array. The same holds inside a
    // record, where a single string does not pass for a list of types.
    EXPECT_THROW(References::from_json({{"camera_models", "none"}}), std::invalid_argument);
    EXPECT_THROW(References::from_json({{"camera_formats", {{{"types", "raw"}}}}}),
                 std::invalid_argument);

    References references = References::from_json(
        {{"camera_vendors", {{{"id", "v"}}}},
         {"camera_models", {{{"id", "m"}, {"formats", {"f"}}, {"vendor_id", "v"}}}},
         {"camera_formats", {{{"id", "f"}, {"types", {"raw"}}}}}});
    EXPECT_EQ(References::from_json(json::parse(references.to_json().dump())), references);
}

} // namespace
