// The camera database's write side: references, profile rows and the publication of vendors,
// models and formats that follows them, and the queries the updater reads rows with.
#include "core/states/hash.h"
#include "platform/profile_storage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::camera::Format;
using morvanta::camera::Model;
using morvanta::camera::ProfileInfo;
using morvanta::camera::References;
using morvanta::camera::Vendor;
using Storage = morvanta::platform::camera::ProfileStorage;

ProfileInfo camera(const std::string& id, const std::string& vendor, const std::string& model,
                   const std::string& format, bool published, bool photo = true) {
    ProfileInfo p;
    p.id = id;
    p.caption = "Caption " + id;
    p.vendor_id = vendor;
    p.model_id = model;
    p.format_id = format;
    p.revision = 3;
    p.is_published = published;
    p.is_photo_enabled = photo;
    p.url = "https://127.0.0.1/" + id;
    return p;
}

Vendor vendor(const std::string& id, const std::string& name) {
    Vendor v;
    v.id = id;
    v.name = name;
    return v;
}

Model model(const std::string& id, const std::string& vendor_id) {
    Model m;
    m.id = id;
    m.name = id;
    m.vendor_id = vendor_id;
    return m;
}

class CameraStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("camera-storage-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_dir);
        unsetenv("MORVANTA_TEST_MODE_PROFILES");
    }
    void TearDown() override {
        unsetenv("MORVANTA_TEST_MODE_PROFILES");
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string database() const { return (m_dir / Storage::kFileName).string(); }

    // id → is_published of one table, past the storage.
    std::map<std::string, bool> published(const char* table) const {
        SQLite::Database db(database(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, std::string(R"(SELECT "id", "is_published" FROM ")") + table +
                                        "\"");
        std::map<std::string, bool> out;
        while (query.executeStep()) {
            out[query.getColumn(0).getString()] = query.getColumn(1).getInt() != 0;
        }
        return out;
    }

    std::string vendor_name(const std::string& id) const {
        SQLite::Database db(database(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, R"(SELECT "name" FROM "vendors" WHERE "id" = ?)");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : std::string();
    }

    static References references(std::vector<std::string> formats) {
        References r;
        r.vendors = {vendor("v1", "First"), vendor("v2", "Other"), vendor("v1", "Second of v1")};
        r.models = {model("m1", "v1"), model("m2", "v2")};
        for (const std::string& id : formats) {
            Format f;
            f.id = id;
            f.vendor_id = id == "f1" ? "v1" : "v2";
            r.formats.push_back(f);
        }
        return r;
    }

    fs::path m_dir;
};

TEST_F(CameraStorageTest, SetReferencesKeepsTheFirstOfAnIdAndUnpublishesVanishedFormats) {
    Storage storage(m_dir.string(), false);
    ASSERT_FALSE(storage.update(camera("p1", "v1", "m1", "f1", true)).code);
    ASSERT_FALSE(storage.update(camera("p2", "v2", "m2", "f2", true)).code);
    ASSERT_FALSE(storage.update(camera("p3", "v2", "m2", "f2", true)).code);

    // f2 is no longer listed: both of its profiles leave the lists, and so do v2 and m2.
    ASSERT_FALSE(storage.set_references(references({"f1"})).code);

    EXPECT_EQ(vendor_name("v1"), "First");
    EXPECT_EQ(published("vendors"), (std::map<std::string, bool>{{"v1", true}, {"v2", false}}));
    EXPECT_EQ(published("models"), (std::map<std::string, bool>{{"m1", true}, {"m2", false}}));
    EXPECT_EQ(published("formats"), (std::map<std::string, bool>{{"f1", true}}));
    EXPECT_EQ(published("profiles"),
              (std::map<std::string, bool>{{"p1", true}, {"p2", false}, {"p3", false}}));
    EXPECT_EQ(storage.get_profile("p2", 1110).error().code.value(), 602);
}

TEST_F(CameraStorageTest, AProfileRowBringsItsVendorFormatsAndModelInStep) {
    Storage storage(m_dir.string(), false);
    ASSERT_FALSE(storage.set_references(references({"f1", "f2"})).code);
    const struct {
        ProfileInfo profile;
        bool vendor_v2, format_f2, model_m2;
    } steps[] = {
        // Only unpublished profiles: the vendor, its formats and the model stay out.
        {camera("a", "v2", "m2", "f2", false), false, false, false},
        {camera("b", "v2", "m2", "f2", true), true, true, true},
        // A published profile that is not for photographs publishes the model, not the vendor.
        {camera("b", "v2", "m2", "f2", false), false, false, false},
        {camera("c", "v2", "m2", "f2", true, false), false, false, true},
    };
    for (const auto& step : steps) {
        ASSERT_FALSE(storage.update(step.profile).code) << step.profile.id;
        EXPECT_EQ(published("vendors").at("v2"), step.vendor_v2) << step.profile.id;
        EXPECT_EQ(published("formats").at("f2"), step.format_f2) << step.profile.id;
        EXPECT_EQ(published("models").at("m2"), step.model_m2) << step.profile.id;
    }
    // The other vendor's publication is not touched by rows of v2.
    EXPECT_FALSE(published("vendors").at("v1"));
}

TEST_F(CameraStorageTest, AReadOnlyDatabaseRefusesEveryWrite) {
    { Storage writable(m_dir.string(), false); }
    const auto before = fs::last_write_time(database());
    Storage storage(m_dir.string(), true);
    const morvanta::Error refs = storage.set_references(references({"f1"}));
    const morvanta::Error row = storage.update(camera("p", "v1", "m1", "f1", true));
    for (const morvanta::Error& error : {refs, row}) {
        EXPECT_EQ(error.code.value(), 604);
        EXPECT_EQ(error.message(), "Profile db is read only");
    }
    EXPECT_TRUE(published("vendors").empty());
    EXPECT_TRUE(published("profiles").empty());
    EXPECT_EQ(fs::last_write_time(database()), before);
}

TEST_F(CameraStorageTest, AFailedReferencesWriteRollsBackAndFreesTheStorage) {
    Storage storage(m_dir.string(), false);
    ASSERT_FALSE(storage.set_references(references({"f1"})).code);
    {
        SQLite::Database db(database(), SQLite::OPEN_READWRITE);
        db.exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "formats")"
                R"( BEGIN SELECT RAISE(ABORT, 'formats refused'); END)");
    }
    References changed = references({"f2"});
    changed.vendors = {vendor("v9", "New")};
    EXPECT_THROW((void)storage.set_references(changed), std::exception);

    EXPECT_EQ(published("vendors"), (std::map<std::string, bool>{{"v1", false}, {"v2", false}}));
    EXPECT_EQ(published("formats"), (std::map<std::string, bool>{{"f1", false}}));
    // The lock was given back: the next operation does not wait for ever.
    EXPECT_FALSE(storage.update(camera("p", "v1", "m1", "f1", true)).code);
}

TEST_F(CameraStorageTest, FindTakesOnlyPublishedRowsOfTheVersionAskedFor) {
    {
        Storage storage(m_dir.string(), false);
        ASSERT_FALSE(storage.update(camera("published", "v1", "m1", "f1", true)).code);
        ASSERT_FALSE(storage.update(camera("unpublished", "v1", "m1", "f1", false)).code);
        ASSERT_FALSE(storage.update(camera("older", "v1", "m1", "f1", true)).code);
        SQLite::Database db(database(), SQLite::OPEN_READWRITE);
        db.exec(R"(UPDATE "profiles" SET "db_version" = 1000 WHERE "id" = 'older')");
    }
    const auto found = [](const Storage& s, const char* id, int version) {
        const auto profile = s.get_profile(id, version);
        return profile ? profile->id : std::to_string(profile.error().code.value());
    };
    const Storage storage(m_dir.string(), false);
    EXPECT_EQ(found(storage, "published", 1110), "published");
    EXPECT_EQ(*storage.find(morvanta::fnv1a_64("published"), 1110),
              camera("published", "v1", "m1", "f1", true));
    EXPECT_EQ(found(storage, "published", 1111), "602");
    EXPECT_EQ(found(storage, "unpublished", 1110), "602");
    EXPECT_EQ(found(storage, "older", 1110), "602");
    EXPECT_EQ(found(storage, "older", -1), "older");
    EXPECT_EQ(storage.get_profile("none", -1).error().message(),
              "Camera profile has not been found...");

    setenv("MORVANTA_TEST_MODE_PROFILES", "0", 1);
    const Storage test_mode(m_dir.string(), true);
    EXPECT_EQ(found(test_mode, "unpublished", 1110), "unpublished");
}

TEST_F(CameraStorageTest, ProfilesAreListedByCaptionAndNothingFromADamagedFile) {
    {
        Storage storage(m_dir.string(), false);
        ProfileInfo z = camera("z", "v1", "m1", "f1", true);
        z.caption = "Alpha";
        ProfileInfo a = camera("a", "v1", "m1", "f1", true);
        a.caption = "Beta";
        for (const ProfileInfo& p : {a, z, camera("hidden", "v1", "m1", "f1", false),
                                     camera("photo-off", "v1", "m1", "f1", true, false)}) {
            ASSERT_FALSE(storage.update(p).code);
        }
        std::vector<std::string> listed;
        for (const ProfileInfo& p : storage.get_profiles()) {
            listed.push_back(p.id);
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"z", "a"}));
    }
    std::ofstream(database(), std::ios::trunc) << "this is no database, whatever its name says";
    const Storage damaged(m_dir.string(), true);
    EXPECT_TRUE(damaged.get_profiles().empty());
    EXPECT_EQ(damaged.get_profile("z", -1).error().code.value(), 400);
}

} // namespace
