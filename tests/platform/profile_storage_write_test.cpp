// The write side of the profile storages: the update rules, the synchronisation pass with the
// packages on disk, the camera hash repair, and what read-only storages leave alone.
#include "core/states/hash.h"
#include "platform/profile_storage.h"
#include "platform/user.h"
#include "tools/profile_packages/profile_package_writer.h"

#include "profile_fixtures.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvanta::platform::FilmProfileRecord;
using morvanta::test::make_record;
using morvanta::test::ProfileRow;
using morvanta::test::read_bytes;
using morvanta::test::TempDataRoot;
using morvanta::test::TempFolder;
using morvanta::test::write_file;
using morvanta::test::write_profile_database;

namespace film = morvanta::platform::film;
namespace camera = morvanta::platform::camera;

// index, id, revision, is_actual, ordered_index, updated_at
using Row = std::tuple<std::int64_t, std::string, int, int, int, std::int64_t>;

// Reads the table through a connection of its own, so it shows what is committed in the file and
// not what a storage may hold in memory. Ordering by "index" puts older rows first, which lets
// tests compare positions.
std::vector<Row> rows_of(const fs::path& database) {
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, R"(SELECT "index", "id", "revision", "is_actual", "ordered_index",)"
                                R"( "updated_at" FROM "profiles" ORDER BY "index")");
    std::vector<Row> rows;
    while (query.executeStep()) {
        rows.emplace_back(query.getColumn(0).getInt64(), query.getColumn(1).getString(),
                          query.getColumn(2).getInt(), query.getColumn(3).getInt(),
                          query.getColumn(4).getInt(), query.getColumn(5).getInt64());
    }
    return rows;
}

// Each test gets its own folder, which serves as the container: the database lies at its top and
// the packages under LUTs/film.
class StorageWrites : public ::testing::Test {
protected:
    fs::path database() const { return m_folder.path() / film::ProfileStorage::kFileName; }
    // A record whose package file exists, so the synchronisation pass keeps it actual.
    FilmProfileRecord present(const std::string& id, int revision) const {
        FilmProfileRecord record =
            make_record(id, "Caption " + id, revision, "\\LUTs\\film\\" + id + ".mlut");
        // The four placeholder bytes are enough where only the file's presence counts. Calling
        // this again for the same id overwrites the package, so a real one has to be written
        // afterwards.
        write_file(m_folder.path() / "LUTs" / "film" / (id + ".mlut"));
        return record;
    }

    TempFolder m_folder;
};

TEST_F(StorageWrites, AnUpdateWritesOnlyWhatIsNewerUnlessForced) {
    write_profile_database(database(),
                           {ProfileRow(present("portra", 3)), ProfileRow(present("portra", 7))});
    film::ProfileStorage storage(m_folder.path().string(), false);
    // Taken after the storage is opened, so anything opening changes in the table is already
    // included and later differences come from update alone.
    const std::vector<Row> before = rows_of(database());
    ASSERT_EQ(before.size(), 2u);

    // The error code converts to false on success, so an update that has nothing to write still
    // counts as successful.
    EXPECT_FALSE(storage.update(present("portra", 5), false).code);
    EXPECT_EQ(rows_of(database()), before) << "revision 5 under a stored 7 writes nothing";
    EXPECT_FALSE(storage.update(present("portra", 7), false).code);
    EXPECT_EQ(rows_of(database()), before) << "the same revision and publication";

    // Forcing revision 5 onto the stored 3 and 7 removes 3, which is not above 5, keeps 7 and adds
    // 5, leaving two rows: 7, then 5.
    EXPECT_FALSE(storage.update(present("portra", 5), true).code);
    std::vector<Row> after = rows_of(database());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(std::get<2>(after[0]), 7) << "the higher revision stays";
    // The unchanged "index" shows that the row of revision 7 was left in place and not deleted and
    // inserted again.
    EXPECT_EQ(std::get<0>(after[0]), std::get<0>(before[1]));
    EXPECT_EQ(std::get<2>(after[1]), 5);
    EXPECT_GT(std::get<0>(after[1]), std::get<0>(before[1])) << "a new row";
    EXPECT_GT(std::get<5>(after[1]), 0);

    // Another publication state is news even at the same revision.
    FilmProfileRecord withdrawn = present("portra", 7);
    withdrawn.is_published = false;
    // The revision equals the stored 7, yet the changed publication flag makes the update write
    // without force. Both 7 and 5 are not above 7, so they go and a single row remains.
    EXPECT_FALSE(storage.update(withdrawn, false).code);
    after = rows_of(database());
    ASSERT_EQ(after.size(), 1u) << "rows up to the new revision go";
    EXPECT_EQ(std::get<2>(after[0]), 7);
    EXPECT_FALSE(storage.get_profile("portra", -1)->is_published);
}

TEST_F(StorageWrites, StoredTextIsDataNeverSql) {
    film::ProfileStorage storage(m_folder.path().string(), false);
    // Pasted into a statement as text, this id would close the string literal and drop the table.
    // Bound as a parameter it is only an unusual id.
    const std::string id = R"(x'); DROP TABLE "profiles"; --)";
    // The record starts from "plain" and keeps that package path, so the odd id doesn't have to
    // serve as a file name.
    FilmProfileRecord record = present("plain", 1);
    record.id = id;
    record.caption = R"(SELECT * FROM profiles WHERE "a" = 'b'; DELETE)";
    ASSERT_FALSE(storage.update(record, false).code);
    // A second update succeeds only while the table still exists, which shows that the DROP in the
    // id was not run.
    ASSERT_FALSE(storage.update(present("plain", 1), false).code);
    const auto found = storage.get_profile(id, -1);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->caption, record.caption);
    EXPECT_EQ(storage.get_profile_ids(), (std::vector<std::string>{"plain", id}));
}

// 65536 + 9 is 65545, whose low 16 bits are 9. The column holds 9 while the packed record returns
// 65545, so the two must not be compared directly once a revision passes 65535.
TEST_F(StorageWrites, ARevisionIsStoredInSixteenBits) {
    film::ProfileStorage storage(m_folder.path().string(), false);
    ASSERT_FALSE(storage.update(present("wide", 65536 + 9), false).code);
    const std::vector<Row> rows = rows_of(database());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<2>(rows[0]), 9);
    EXPECT_EQ(storage.get_profile("wide", -1)->revision, 65536 + 9) << "the record keeps it";
}

TEST_F(StorageWrites, SyncFollowsThePackagesOnDisk) {
    // A real package declares the expand settings the record still lacks.
    FilmProfileRecord expanding = present("b-expand", 1);
    // This replaces the placeholder that present() wrote. The record was made before and knows
    // nothing of the mode 2 and impact 0.5 declared here, so finding them later shows they were
    // read from the package.
    morvanta::tools::write_package(
        (m_folder.path() / "LUTs" / "film" / "b-expand.mlut").string(),
        morvanta::tools::PackageKind::film,
        {{"nsid", "b-expand"}, {"nsexpandBlendingMode", "2"}, {"nsexpandImpact", "0.5"}}, {}, {});
    // The path climbs out of the container to a file that the next line really creates. The
    // profile is therefore rejected for where its package lies and not because it is absent.
    ProfileRow outside(make_record("d-outside", "Outside", 1, "\\..\\escape.mlut"));
    write_file(m_folder.path().parent_path() / "escape.mlut");
    ProfileRow hidden(present("e-hidden", 1));
    hidden.record.is_published = false;
    // The rows get ordered_index 0 to 4 in this order: c-kept, b-expand, a-deleted, d-outside,
    // e-hidden. The ids are deliberately out of alphabetical order, so that renumbering shows.
    write_profile_database(database(), {ProfileRow(present("c-kept", 1)), ProfileRow(expanding),
                                        ProfileRow(present("a-deleted", 1)), outside, hidden});
    // The package has to vanish before the storage is opened, so that the row still claims to be
    // actual while its file is gone.
    fs::remove(m_folder.path() / "LUTs" / "film" / "a-deleted.mlut");

    film::ProfileStorage storage(m_folder.path().string(), false);
    EXPECT_EQ(storage.get_profile_ids(), (std::vector<std::string>{"b-expand", "c-kept"}));
    EXPECT_EQ(storage.get_profile("a-deleted", -1).error().code.value(), 602);
    EXPECT_EQ(storage.get_profile("d-outside", -1).error().code.value(), 602)
        << "a stored path outside the container names no package";
    const auto expanded = storage.get_profile("b-expand", -1);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->expand_mode, 2);
    EXPECT_FLOAT_EQ(expanded->expand_impact, 0.5f);

    // The listed profiles are renumbered in id order: b-expand moves from 1 to 0 and c-kept from 0
    // to 1. The unpublished e-hidden keeps the 4 it was written with.
    int listed = 0;
    for (const Row& row : rows_of(database())) {
        if (std::get<1>(row) == "b-expand") {
            EXPECT_EQ(std::get<4>(row), 0);
            ++listed;
        } else if (std::get<1>(row) == "c-kept") {
            EXPECT_EQ(std::get<4>(row), 1);
            ++listed;
        } else if (std::get<1>(row) == "e-hidden") {
            EXPECT_EQ(std::get<4>(row), 4) << "a row that is not listed keeps its number";
        }
    }
    // The checks above sit inside conditions, so without this count a vanished row would let the
    // loop pass unnoticed.
    EXPECT_EQ(listed, 2);

    // A package that comes back does not revive a row marked not actual.
    write_file(m_folder.path() / "LUTs" / "film" / "a-deleted.mlut");
    // A new storage sees the restored file, but the stored mark wins: synchronisation turns rows
    // off and doesn't turn them on again.
    film::ProfileStorage again(m_folder.path().string(), false);
    EXPECT_EQ(again.get_profile("a-deleted", -1).error().code.value(), 602);
}

TEST_F(StorageWrites, ReadOnlyStoragesAndForeignFilesAreLeftAlone) {
    write_profile_database(database(), {ProfileRow(present("portra", 1))});
    const std::string bytes = read_bytes(database());
    film::ProfileStorage reader(m_folder.path().string(), true);
    // The update is both newer and forced, so neither can get past the read-only mode.
    EXPECT_EQ(reader.update(present("portra", 2), true).code.value(), 604);
    EXPECT_EQ(reader.update(present("portra", 2), true).message(), "Profile db is read only");
    EXPECT_EQ(read_bytes(database()), bytes);

    const TempFolder other;
    {
        SQLite::Database foreign((other.path() / film::ProfileStorage::kFileName).string(),
                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The block closes this connection before the bytes are read for comparison. The result is
        // a valid SQLite file without a "profiles" table, while the camera file below is no
        // database at all.
        foreign.exec("CREATE TABLE notes (text TEXT)");
    }
    write_file(other.path() / camera::ProfileStorage::kFileName, "not a database at all");
    const std::string foreign_bytes = read_bytes(other.path() / film::ProfileStorage::kFileName);
    // Both storages are opened for writing, the mode in which a missing schema is created. They
    // must still add nothing to a file that already holds something else.
    film::ProfileStorage writer(other.path().string(), false);
    camera::ProfileStorage cameras(other.path().string(), false);
    EXPECT_EQ(read_bytes(other.path() / film::ProfileStorage::kFileName), foreign_bytes);
    EXPECT_EQ(read_bytes(other.path() / camera::ProfileStorage::kFileName),
              "not a database at all");
    // With the file refused, the storage object still exists and each call reports the failure.
    EXPECT_EQ(writer.update(present("portra", 1), false).code.value(), 400);
    EXPECT_EQ(writer.get_profile("portra", -1).error().code.value(), 400);
}

TEST(ContainerStorages, TheEditorsFlagsLeaveEveryDatabaseAsItIs) {
    // Declared first so that the temporary data root is in force when either User is constructed.
    const TempDataRoot root;
    std::vector<std::string> files;
    {
        // Opening with flags 0 creates the three databases. The block ends the updater before the
        // files are read, so its connections can't change them after the comparison bytes are
        // taken.
        const morvanta::platform::User updater("c", "", 0);
        ASSERT_FALSE(updater.camera_storage()->read_only());
        files = {updater.film_storage()->database_path(), updater.print_storage()->database_path(),
                 updater.camera_storage()->database_path()};
    }
    std::vector<std::string> before;
    for (const auto& file : files) {
        // An ASSERT, because reading an absent file gives an empty string and the later comparison
        // would then prove nothing.
        ASSERT_TRUE(fs::exists(file)) << file;
        before.push_back(read_bytes(file));
    }
    const morvanta::platform::User editor("c", "", morvanta::platform::User::kEditorFlags);
    EXPECT_TRUE(editor.camera_storage()->read_only());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read_bytes(files[i]), before[i]) << files[i];
    }
}

// Three rows start with hash 0 and differ in db_version: 1000, 1110 and 1111. A writable storage
// fills in the first two and leaves the third, so rows of a newer data version than 1110 are not
// touched.
TEST(CameraStorage, RepairsMissingHashesOnlyWhereItShould) {
    const TempFolder folder;
    const fs::path path = folder.path() / camera::ProfileStorage::kFileName;
    { const camera::ProfileStorage schema(folder.path().string(), false); }
    {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement insert(
            db, R"(INSERT INTO "profiles" ("id", "hash", "caption",)"
                R"( "db_version", "vendor_id", "model_id", "format_id",)"
                R"( "revision", "data") VALUES (?, 0, ?, ?, 'v', 'm', 'f', 1, x''))");
        for (const auto& [id, version] :
             {std::pair{"old", 1000}, std::pair{"current", 1110}, std::pair{"newer", 1111}}) {
            insert.bind(1, id);
            insert.bind(2, std::string("Caption ") + id);
            insert.bind(3, version);
            insert.exec();
            insert.reset();
        }
    }
    // Opens a fresh read-only connection at each call and so reads the repaired values from the
    // file. Sorting by id gives the order current, newer, old.
    const auto hashes = [&] {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, R"(SELECT "id", "hash" FROM "profiles" ORDER BY "id")");
        std::vector<std::pair<std::string, std::int64_t>> found;
        while (query.executeStep()) {
            found.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getInt64());
        }
        return found;
    };
    // Taken after the inserting connection has closed and before the reader opens, so any
    // difference would come from the reader.
    const auto unrepaired = read_bytes(path);
    const camera::ProfileStorage reader(folder.path().string(), true);
    EXPECT_EQ(read_bytes(path), unrepaired) << "a read-only storage repairs nothing";

    // The repair is already visible once the constructor returns; no method of the storage has to
    // be called.
    const camera::ProfileStorage writer(folder.path().string(), false);
    const auto hash = [](const char* id) {
        // The hash is cast to a signed value because SQLite integers are signed 64-bit; a hash
        // with the top bit set is stored and read back as a negative number.
        return static_cast<std::int64_t>(morvanta::fnv1a_64(id));
    };
    EXPECT_EQ(hashes(), (std::vector<std::pair<std::string, std::int64_t>>{
                            {"current", hash("current")}, {"newer", 0}, {"old", hash("old")}}));
}

} // namespace
