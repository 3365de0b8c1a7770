/*
 * Checks how profile storages read their databases: which rows are listed, which revision a lookup
 * picks, and what a damaged file or record leads to. Tests write a database at the path the
 * storage expects, then query it through a fresh read-only storage, so the file must be complete
 * before storage() is called. The failure tests also compare the file's bytes before and after
 * reading. A last test works on a bare SQLite connection to check the limit that stops a runaway
 * statement.
 */
#include "platform/profile_storage.h"
#include "platform/sqlite_guard.h"

#include "profile_fixtures.h"
#include "tests/core/states/log_lines.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::ErrorCode;
using morvanta::platform::FilmProfileRecord;
using morvanta::platform::ProfileStorage;
using morvanta::test::make_record;
using morvanta::test::ProfileRow;
using morvanta::test::read_bytes;
using morvanta::test::TempFolder;
using morvanta::test::write_file;
using morvanta::test::write_profile_database;

namespace film = morvanta::platform::film;
namespace print = morvanta::platform::print;

// The braces build a ProfileRow through its converting constructor, so the row is actual and has
// db_version 1110 until a test changes it. For "portra" the caption is "Caption portra" and the
// package path ends in portra.mlut.
ProfileRow row(const std::string& id, int revision = 1) {
    return {make_record(id, "Caption " + id, revision, "\\LUTs\\film\\" + id + ".mlut")};
}

ProfileRow unpublished(const std::string& id) {
    ProfileRow r = row(id);
    r.record.is_published = false;
    return r;
}

// Runs raw SQL for the cases whose "profiles" must differ from the normal schema; the connection
// closes on return.
void write_sql(const fs::path& path, const char* sql) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

class ProfileStorageTest : public ::testing::Test {
protected:
    fs::path database() const { return m_folder.path() / film::ProfileStorage::kFileName; }
    // Each call opens a new read-only storage, so two queries in a test share nothing but the file
    // on disk.
    film::ProfileStorage storage() const { return film::ProfileStorage(m_folder.path(), true); }

    TempFolder m_folder;
};

TEST_F(ProfileStorageTest, FilmAndPrintDatabasesLieInTheContainer) {
    const film::ProfileStorage films(m_folder.path(), true);
    const print::ProfileStorage prints(m_folder.path(), false);
    EXPECT_EQ(films.database_path(), (m_folder.path() / "film_profiles_1_4.db").string());
    EXPECT_EQ(prints.database_path(), (m_folder.path() / "print_profiles_1_4.db").string());
    EXPECT_TRUE(films.read_only());
    EXPECT_FALSE(prints.read_only());
}

// Eight rows, each probing one listing rule. A retired row, a row without photo support and a
// draft are left out; a row without video support and one with db_version 0 stay in. Both
// revisions of "m-mid" appear, because the listing gives one entry per matching row, not per id.
TEST_F(ProfileStorageTest, ListsActualPhotoEnabledPublishedIdsAscending) {
    ProfileRow gone = row("b-gone");
    gone.is_actual = false;
    ProfileRow video_only = row("c-video");
    video_only.record.is_photo_enabled = false;
    ProfileRow photo_only = row("p-photo");
    photo_only.record.is_video_enabled = false;
    ProfileRow old_version = row("a-old");
    old_version.db_version = 0;
    write_profile_database(database(),
                           {row("z-last"), gone, video_only, photo_only, unpublished("d-draft"),
                            row("m-mid", 1), row("m-mid", 2), old_version});

    {
        // The variable must be absent here whatever the surrounding environment holds. The block
        // ends this override before the next one for the same variable begins.
        morvanta::test::ScopedEnv no_test_mode("MORVANTA_TEST_MODE_PROFILES", nullptr);
        EXPECT_EQ(storage().get_profile_ids(),
                  (std::vector<std::string>{"a-old", "m-mid", "m-mid", "p-photo", "z-last"}));
    }
    // Any value, even an empty one, turns the test mode on.
    morvanta::test::ScopedEnv test_mode("MORVANTA_TEST_MODE_PROFILES", "");
    // The test mode adds the draft "d-draft", taking the list from five ids to six; the retired
    // and the video-only rows stay out.
    EXPECT_EQ(
        storage().get_profile_ids(),
        (std::vector<std::string>{"a-old", "d-draft", "m-mid", "m-mid", "p-photo", "z-last"}));
}

// Stored revisions are 1, 2 and a retired 9. The lookup has to drop the retired row before taking
// the maximum, so it returns 2; taking the maximum first would find 9 and then nothing usable.
TEST_F(ProfileStorageTest, GetProfileReturnsTheHighestActualRevision) {
    ProfileRow newest_gone = row("portra", 9);
    newest_gone.is_actual = false;
    ProfileRow second = row("portra", 2);
    second.record.caption = "Portra rev 2";
    write_profile_database(database(), {row("portra", 1), second, newest_gone, row("ektar", 4)});

    const auto record = storage().get_profile("portra", ProfileStorage::kAnyDbVersion);
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->revision, 2);
    EXPECT_EQ(record->caption, "Portra rev 2");
    // Full equality shows that every member compared by the record's operator survives the trip
    // through MessagePack and the "data" column.
    EXPECT_EQ(*record, second.record);
}

// The caption column says "Caption portra" while the packed record says "From data". Making the
// two disagree is what shows which of them a lookup returns.
TEST_F(ProfileStorageTest, TheRecordComesFromTheDataColumn) {
    ProfileRow r = row("portra");
    FilmProfileRecord stored = r.record;
    stored.caption = "From data";
    stored.local_path = "\\LUTs\\film\\other.mlut";
    r.raw_data = stored.to_msgpack();
    write_profile_database(database(), {r});
    const auto record = storage().get_profile("portra", ProfileStorage::kAnyDbVersion);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->caption, "From data");
    EXPECT_EQ(record->local_path, "\\LUTs\\film\\other.mlut");
}

TEST_F(ProfileStorageTest, AnUnknownOrRetiredIdIsNotFound) {
    ProfileRow gone = row("retired");
    gone.is_actual = false;
    write_profile_database(database(), {row("portra"), gone});
    // "Portra" differs from the stored id only in case, so the match is case-sensitive. The empty
    // id is an ordinary miss with the same error.
    for (const char* id : {"ektar", "retired", "Portra", ""}) {
        const auto record = storage().get_profile(id, ProfileStorage::kAnyDbVersion);
        ASSERT_FALSE(record.has_value()) << id;
        EXPECT_EQ(record.error().code, ErrorCode::not_found);
        EXPECT_EQ(record.error().message(), "Film profile has not been found...");
    }
}

// The second argument of get_profile is a lower bound on db_version. The row's 1000 passes with
// kAnyDbVersion but lies below kDbVersion, and the result is the same not_found an unknown id
// gives.
TEST_F(ProfileStorageTest, ANewerMinimumDataVersionSkipsOlderRows) {
    ProfileRow old_row = row("portra");
    old_row.db_version = 1000;
    write_profile_database(database(), {old_row});
    EXPECT_TRUE(storage().get_profile("portra", ProfileStorage::kAnyDbVersion).has_value());
    EXPECT_EQ(storage().get_profile("portra", ProfileStorage::kDbVersion).error().code,
              ErrorCode::not_found);
}

// Each database below is unusable in its own way; reading reports 400 naming the database,
// lists nothing (and logs why, unless there is no file) and leaves the file exactly as it was.
TEST_F(ProfileStorageTest, BrokenDatabasesGiveErrorsAndStayUntouched) {
    struct Case {
        const char* name;
        // Builds the broken file at the given path, where no file exists yet. A plain function
        // pointer is enough because the lambdas capture nothing.
        void (*make)(const fs::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"missing-file", [](const fs::path&) {}, "unable to open database file"},
        {"not-a-database", [](const fs::path& p) { write_file(p, std::string(4096, 'x')); },
         "file is not a database"},
        {"empty-file", [](const fs::path& p) { write_file(p, ""); }, "no such table: profiles"},
        // An endless recursive view once made the listing run while its temporary file grew
        // until the disk was full.
        {"recursive-view",
         [](const fs::path& p) {
             // The view offers the columns a listing needs and yields rows without end, so it has
             // to be refused by its kind before anything is selected from it.
             write_sql(p, R"(CREATE VIEW "profiles" AS WITH RECURSIVE r(n) AS
                 (SELECT 1 UNION ALL SELECT n + 1 FROM r)
                 SELECT n AS "index", 'id' || n AS "id", n AS "hash", 1 AS "revision",
                 1 AS "is_actual", x'' AS "data", 2000 AS "db_version", 1 AS "is_published",
                 1 AS "is_photo_enabled" FROM r)");
         },
         "profiles is a view, not a table"},
        {"virtual-table",
         [](const fs::path& p) {
             // A virtual table runs its module's code when read, so it is refused like the view
             // even though its column names fit.
             write_sql(p, R"(CREATE VIRTUAL TABLE "profiles" USING fts4("index", "id", "hash",
                 "revision", "is_actual", "data", "db_version", "is_published",
                 "is_photo_enabled"))");
         },
         "profiles is a virtual table, not a table"},
        {"missing-column",
         [](const fs::path& p) {
             // SQLite matches table names without regard to case, so "PROFILES" is accepted as the
             // table and the reported reason is the absent "data" column.
             write_sql(p, R"(CREATE TABLE "PROFILES" ("index" INTEGER, "id" TEXT, "hash" INTEGER,
                 "revision" INTEGER, "is_actual" INTEGER, "db_version" INTEGER,
                 "is_published" INTEGER, "is_photo_enabled" INTEGER))");
         },
         "no such column: profiles.data"},
        {"truncated-header",
         [](const fs::path& p) {
             // A SQLite file header is 100 bytes long. Keeping exactly that leaves a file
             // recognised as a database whose pages, including the schema, are cut off.
             write_profile_database(p, {row("portra")});
             const std::string bytes = read_bytes(p);
             write_file(p, bytes.substr(0, 100));
         },
         "database disk image is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = database();
        // All cases share one path, so the previous case's file has to go first; "missing-file"
        // relies on this to start with nothing.
        fs::remove(path);
        c.make(path);
        const bool existed = fs::exists(path);
        const std::string before = existed ? read_bytes(path) : std::string();

        {
            // The capture covers the listing alone, so lines logged by the later get_profile call
            // don't enter the count.
            const morvanta::testing::LogLines log;
            EXPECT_TRUE(storage().get_profile_ids().empty());
            const std::vector<std::string> lines = log.full_lines();
            // This has to be an ASSERT, since lines[0] is read next. A missing file logs nothing;
            // each other case logs exactly one line.
            ASSERT_EQ(lines.size(), existed ? 1u : 0u);
            if (existed) {
                EXPECT_TRUE(lines[0].starts_with("WARNING [Core Assets] ")) << lines[0];
                EXPECT_NE(lines[0].find("Profile storage " + path.string() + ": " + c.reason),
                          std::string::npos)
                    << lines[0];
            }
        }
        // Unlike the listing, which turns the failure into an empty result, a lookup hands the
        // reason to its caller, together with the path.
        const auto record = storage().get_profile("portra", ProfileStorage::kAnyDbVersion);
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error().code, ErrorCode::failed);
        EXPECT_NE(record.error().message().find(path.string()), std::string::npos)
            << record.error().message();
        EXPECT_NE(record.error().message().find(c.reason), std::string::npos)
            << record.error().message();

        // For "missing-file" this shows that reading did not create an empty database at the path.
        EXPECT_EQ(fs::exists(path), existed);
        if (existed) {
            EXPECT_EQ(read_bytes(path), before);
        }
        // A leftover rollback journal would mean that a write transaction had been started on the
        // file.
        EXPECT_FALSE(fs::exists(path.string() + "-journal"));
    }
}

TEST_F(ProfileStorageTest, AStoredRecordThatDoesNotDecodeIsAnErrorOfItsOwn) {
    ProfileRow garbage = row("garbage");
    // 0xc1 is the one byte MessagePack leaves unused, so decoding fails at the very start.
    garbage.raw_data = std::vector<std::uint8_t>{0xc1, 0x00, 0x01};
    ProfileRow incomplete = row("incomplete");
    // This record is valid MessagePack but lacks a required member, so it fails when the members
    // are read and not when the bytes are parsed.
    nlohmann::json without_datetime = incomplete.record.to_json();
    without_datetime.erase("datetime");
    incomplete.raw_data = nlohmann::json::to_msgpack(without_datetime);
    // A damaged row nested 70,000 deep once ended the program.
    ProfileRow deep = row("deep");
    // 0x91 opens an array of one element and 0xc0 is nil, so this is well-formed data: 70,000
    // arrays, each inside the last, around a single nil. A decoder that recurses per level can
    // exhaust the stack on it.
    deep.raw_data = std::vector<std::uint8_t>(70000, 0x91);
    deep.raw_data->push_back(0xc0);
    write_profile_database(database(), {garbage, incomplete, deep, row("portra")});
    const std::string before = read_bytes(database());

    for (const char* id : {"garbage", "incomplete", "deep"}) {
        const auto record = storage().get_profile(id, ProfileStorage::kAnyDbVersion);
        ASSERT_FALSE(record.has_value()) << id;
        EXPECT_EQ(record.error().code, ErrorCode::failed) << id;
        EXPECT_NE(record.error().message().find(database().string()), std::string::npos);
    }
    EXPECT_TRUE(storage().get_profile("portra", ProfileStorage::kAnyDbVersion).has_value());
    // The listing counts all four rows, three of them undecodable, so it works from the columns
    // and does not unpack "data".
    EXPECT_EQ(storage().get_profile_ids().size(), 4u);
    EXPECT_EQ(read_bytes(database()), before);
}

// The second line of defence behind the table check: whatever a statement reads, it stops.
TEST(StatementSteps, ARunawayStatementIsInterrupted) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    morvanta::platform::limit_statement_steps(db);
    // The count can't produce its row until the recursion ends, which it never does. Without the
    // step limit the test would hang in executeStep.
    SQLite::Statement endless(
        db,
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r");
    // The inner catch checks that the cause was the interruption and then rethrows, because
    // EXPECT_THROW sees only the exception's type.
    EXPECT_THROW(
        {
            try {
                endless.executeStep();
            } catch (const SQLite::Exception& e) {
                EXPECT_EQ(e.getErrorCode(), SQLITE_INTERRUPT) << e.what();
                throw;
            }
        },
        SQLite::Exception);

    // An ordinary statement of the same connection still runs.
    SQLite::Statement counted(db, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r"
                                  " WHERE n < 1000) SELECT count(*) FROM r");
    // The recursion adds n + 1 while n is below 1000, so r holds 1 to 1000 and the count is 1000.
    // The limit must therefore leave room for ordinary work after an interruption.
    ASSERT_TRUE(counted.executeStep());
    EXPECT_EQ(counted.getColumn(0).getInt(), 1000);
}

} // namespace
