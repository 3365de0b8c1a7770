/*
 * Checks how a profile reference binds an id to a path, joins its full path and passes through
 * JSON. One bound reference and one golden document describe the same record, so writing the first
 * must give the second character for character. The reading tests then alter or shorten documents
 * to show which members are required, which are optional and which are ignored.
 */
#include "core/states/hash.h"
#include "core/states/profile_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvanta::states::ProfileRef;

// Gives every member the golden document shows a value, directly or through set_profile, which
// also derives the id hash. A change here needs the same change in the document.
ProfileRef bound_reference() {
    ProfileRef ref;
    ref.set_profile("kodak-portra-400", "/LUTs/film/portra.mlut");
    ref.is_exist = true;
    ref.normalize = false;
    ref.cache_dir_path = "/c";
    ref.storage_dir_path = "/s";
    return ref;
}

TEST(ProfileRef, DefaultsAndBinding) {
    const ProfileRef empty;
    EXPECT_TRUE(empty.id.empty());
    EXPECT_FALSE(empty.is_exist);
    EXPECT_TRUE(empty.normalize);
    // The hash is all ones until set_profile computes one from an id.
    EXPECT_EQ(empty.id_hash, 0xffffffffffffffffULL);

    // A local type is enough, because set_profile accepts a record that has an id and a
    // local_path.
    struct Record {
        std::string id;
        std::string local_path;
    };
    ProfileRef ref;
    ref.set_profile(Record{"adox-color-implosion-100", "/LUTs/film/adox.mlut"});
    EXPECT_EQ(ref.get_id(), "adox-color-implosion-100");
    EXPECT_EQ(ref.id_hash, morvanta::fnv1a_64("adox-color-implosion-100"));
    EXPECT_EQ(ref.local_path, "/LUTs/film/adox.mlut");
}

TEST(ProfileRef, FullPathJoinsWithoutASeparatorAndNativisesStoredBackslashes) {
    ProfileRef ref;
    ref.set_storage_dir_path("/data/morvanta/42");
    ref.local_path = "/LUTs/film/a.mlut";
    EXPECT_EQ(ref.full_path(), "/data/morvanta/42/LUTs/film/a.mlut");
    ref.local_path = "\\LUTs\\film\\a.mlut";
    EXPECT_EQ(ref.full_path(), "/data/morvanta/42/LUTs/film/a.mlut");
    // A local path has to bring its own leading separator: "42" and "a.mlut" join to "42a.mlut".
    ref.local_path = "a.mlut";
    EXPECT_EQ(ref.full_path(), "/data/morvanta/42a.mlut");
}

// Compared as text, so the indentation and the order of members matter as well as the values.
constexpr const char* kProfileRefDocument = R"({
    "profile": {
        "id": "kodak-portra-400",
        "is_exist": true,
        "normalize": false,
        "id_hash": 5259664547719456259,
        "local_path": "/LUTs/film/portra.mlut",
        "cache_dir_path": "/c",
        "storage_dir_path": "/s",
        "path_hash": 3313426788158015744,
        "cache_dir_hash": 564749887050929607,
        "storage_dir_hash": 564732294864878231
    }
})";

TEST(ProfileRefJson, WritesTheGoldenDocumentWithPathHashes) {
    const auto text = morvanta::record_to_json(bound_reference(), "profile");
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, kProfileRefDocument);
    EXPECT_EQ(morvanta::fnv1a_64("/LUTs/film/portra.mlut"), 3313426788158015744ULL);
    EXPECT_EQ(text->find("cereal_class_version"), std::string::npos);
}

TEST(ProfileRefJson, ReadsRequiredMembersAndOnlyThePathsThatArePresent) {
    // The old paths show which members the document touches: only cache_dir_path is in it, so the
    // other two stay. Its path_hash comes without a local path and changes nothing.
    ProfileRef ref;
    ref.local_path = "old/local";
    ref.cache_dir_path = "old/cache";
    ref.storage_dir_path = "old/storage";
    const auto error = morvanta::record_from_json(
        R"({"p": {"id": "x", "is_exist": true, "normalize": false, "id_hash": 7,
                  "cache_dir_path": "new/cache", "path_hash": 1}})",
        "p", ref);
    ASSERT_FALSE(error.code) << error.message();
    EXPECT_EQ(ref.id, "x");
    EXPECT_TRUE(ref.is_exist);
    EXPECT_FALSE(ref.normalize);
    EXPECT_EQ(ref.id_hash, 7u);
    EXPECT_EQ(ref.local_path, "old/local");
    EXPECT_EQ(ref.cache_dir_path, "new/cache");
    EXPECT_EQ(ref.storage_dir_path, "old/storage");
}

// This concerns the hashes of the paths. The id hash is read as stored, as the 7 in the test above
// shows.
TEST(ProfileRefJson, StoredHashesAreNeverRead) {
    std::string text = kProfileRefDocument;
    const std::string hash = "3313426788158015744";
    text.replace(text.find(hash), hash.size(), "1");
    ProfileRef ref;
    ASSERT_FALSE(morvanta::record_from_json(text, "profile", ref).code);
    EXPECT_EQ(ref.local_path, "/LUTs/film/portra.mlut");
    const auto rewritten = morvanta::record_to_json(ref, "profile");
    // The altered hash of 1 is gone after writing, because the hash is computed again from the
    // path.
    EXPECT_EQ(*rewritten, kProfileRefDocument);
}

TEST(ProfileRefJson, MissingRequiredMemberOrWrongPathTypeFails) {
    // The faults are a missing "normalize", a number for an optional path and a negative value for
    // the unsigned hash.
    const char* documents[] = {
        R"({"p": {"id": "x", "is_exist": true, "id_hash": 7}})",
        R"({"p": {"id": "x", "is_exist": true, "normalize": true, "id_hash": 7,
                  "local_path": 3}})",
        R"({"p": {"id": "x", "is_exist": true, "normalize": true, "id_hash": -7}})",
    };
    for (const char* document : documents) {
        ProfileRef ref = bound_reference();
        const auto error = morvanta::record_from_json(document, "p", ref);
        EXPECT_EQ(error.code.value(), 400) << document;
        // Each document has a readable id of "x" in front of its fault, so the old id shows that a
        // failed read stores nothing from it.
        EXPECT_EQ(ref.id, "kodak-portra-400") << document;
    }
}

} // namespace
