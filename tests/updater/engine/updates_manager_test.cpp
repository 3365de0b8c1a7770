// The film and print update managers against the local profile service: what a check queues,
// what a download reports and which rows it leaves in the profile databases.
#include "core/states/hash.h"
#include "tests/updater/engine/download_recorder.h"
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/updates_manager.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using morvanta::Error;
using morvanta::common::profile::ProfileInfo;
using morvanta::network::ProfileInfoProtocol;
using morvanta::test::DownloadRecorder;
using morvanta::tools::ProfileService;
using nlohmann::json;

// A missing file gives an empty string and no error, so comparing with a non-empty text fails as
// it should. Binary mode keeps the bytes as they are on disk.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The field order is the one used by the brace lists in the expectations. The first four values
// come from columns, local_path from the packed record in "data"; the defaulted comparison covers
// all five.
struct Row {
    std::string id;
    int db_version;
    int revision;
    bool is_published;
    std::string local_path;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print rows in a readable form, such as "film-1 v1110 r2 p1" followed by
// the path.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.id << " v" << row.db_version << " r" << row.revision << " p"
               << row.is_published << " " << row.local_path;
}

// What the database holds, read past the storage.
std::vector<Row> rows_of(const std::string& database) {
    // A second, read-only connection sees what has really been committed, and it throws on a
    // missing database instead of creating an empty one.
    SQLite::Database db(database, SQLite::OPEN_READONLY);
    // Sorting by id makes the comparison independent of the order in which rows were written.
    SQLite::Statement query(db, R"(SELECT "id", "db_version", "revision", "is_published", "data")"
                                R"( FROM "profiles" ORDER BY "id")");
    std::vector<Row> rows;
    while (query.executeStep()) {
        const SQLite::Column data = query.getColumn(4);
        // The blob pointer belongs to the statement and is valid only until the next step, so the
        // record is decoded within this turn of the loop.
        const auto* bytes = static_cast<const std::uint8_t*>(data.getBlob());
        const ProfileInfo record = ProfileInfo::from_msgpack(
            std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(data.getBytes())));
        rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt(),
                        query.getColumn(2).getInt(), query.getColumn(3).getInt() != 0,
                        record.local_path});
    }
    return rows;
}

// A row as an earlier run stored it.
ProfileInfo stored_record(const std::string& id) {
    // Starts from a listed film, so the row has revision 2 and is published until the caller
    // changes it. The file name gives way to an address and a size; 6 is the length of the text
    // "stored" that the compare test puts on disk.
    json record = morvanta::test::film(id);
    record.erase("file");
    record["url"] = "https://127.0.0.1/earlier/" + id;
    record["file_size"] = 6;
    return ProfileInfo(record);
}

class UpdatesManagerTest : public morvanta::test::ServiceTest {
protected:
    void TearDown() override {
        // Done here and not at the end of the test that sets it, because a failed ASSERT leaves a
        // test early and the tests after it would then run in test mode.
        unsetenv("MORVANTA_TEST_MODE_PROFILES");
        ServiceTest::TearDown();
    }

    template <class Manager = morvanta::film::UpdatesManager>
    std::unique_ptr<Manager> manager() {
        // Evaluating the arguments starts the service, so the authority file exists when
        // set_ca_file() is called. For the same reason m_catalogue must be final before the first
        // manager is made.
        auto made =
            std::make_unique<Manager>(service().rpc_url(), morvanta::test::kContainer,
                                      morvanta::test::kKeyText, "StockUpdater", "second-id");
        made->set_ca_file(ca_file());
        return made;
    }

    static std::vector<std::string> ids(const std::vector<ProfileInfo>& list) {
        std::vector<std::string> out;
        for (const ProfileInfo& p : list) {
            out.push_back(p.id);
        }
        return out;
    }
};

TEST_F(UpdatesManagerTest, ThreeFilmsOneAnswered404) {
    // Replaces the fixture's two films before service() is called; later it would have no effect
    // on what is served.
    m_catalogue["film"] =
        json::array({morvanta::test::film("film-1"), morvanta::test::film("film-2"),
                     morvanta::test::film("film-3")});
    // A default Fault makes the service answer this path with 404 and the body "not found",
    // although the file exists in the catalogue.
    service().set_fault("/files/film-2.mlut", {});
    auto films = manager();
    const std::vector<ProfileInfo> queued = value(films->check_updates());
    ASSERT_EQ(ids(queued), (std::vector<std::string>{"film-1", "film-2", "film-3"}));

    DownloadRecorder recorder;
    films->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());
    films->fetcher().wait();

    // The path helpers take a flag: with true they give the path as stored in a row, beginning
    // with /LUTs, and with false the path on disk, which is the one to open or test.
    auto& user = films->user();
    // The films are handled one after another and a failure does not stop those behind it. 403 is
    // the code of the reported error, while the HTTP status appears in its text.
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{
                  "begin film-1", "progress", "done film-1 " + user.film_lut_file("film-1", true),
                  "begin film-2", "progress",
                  "error 403 Film film-2: the service answered HTTP 404", "begin film-3",
                  "progress", "done film-3 " + user.film_lut_file("film-3", true), "complete"}));
    // The counts run over the whole job, the rejected body included; files done lag a file.
    const std::uint64_t size = std::string("package of film-1").size();
    // Each package has 17 bytes, so the total is 51. Written is 2 * 17 plus the 9 bytes of "not
    // found", which makes 43. This last report comes while film-3 is still in progress and film-2
    // has failed, so film-1 alone counts as done.
    const auto last = recorder.progress().back();
    EXPECT_EQ(last.total, 3 * size);
    EXPECT_EQ(last.written, 2 * size + std::string("not found").size());
    EXPECT_EQ(last.files, 3u);
    EXPECT_EQ(last.done, 1u);

    // The 9 bytes of the error body were counted as progress but must not end up as a package.
    EXPECT_FALSE(fs::exists(user.film_lut_file("film-2", false)));
    EXPECT_EQ(read_file(user.film_lut_file("film-3", false)), "package of film-3");
    // The file name is a hash of the id in decimal, so the characters of an id never enter the
    // path.
    EXPECT_EQ(user.film_lut_file("film-1", true),
              "/LUTs/film/" + morvanta::fnv1a_64_decimal("film-1") + ".mlut");
    EXPECT_EQ(rows_of(user.film_storage()->database_path()),
              (std::vector<Row>{{"film-1", 1110, 2, true, user.film_lut_file("film-1", true)},
                                {"film-3", 1110, 2, true, user.film_lut_file("film-3", true)}}));
    // The failed film does not stay pending either; a new check has to find it again.
    EXPECT_EQ(films->pending(), 0u);

    // What was stored is not fetched again; the missing one is.
    EXPECT_EQ(ids(value(films->check_updates(false))), std::vector<std::string>{"film-2"});
}

TEST_F(UpdatesManagerTest, AnUpdateCutOffMidBodyKeepsTheOldFileAndItsRow) {
    m_catalogue["print"] = json::array({morvanta::test::film("print-1")});
    // The body is sent under its full length and broken off, so the client has received part of a
    // package when the error comes.
    ProfileService::Fault cut;
    cut.kind = ProfileService::Fault::Kind::cut_off;
    // The listed length, so that only the cut ends it.
    cut.body = "package of print-1";
    service().set_fault("/files/print-1.mlut", cut);
    auto prints = manager<morvanta::print::UpdatesManager>();
    auto& user = prints->user();
    // The stored revision 1 is below the listed 2, which is what gets print-1 queued although its
    // file and row are both there.
    ProfileInfo old = stored_record("print-1");
    old.revision = 1;
    old.local_path = user.print_lut_file("print-1", true);
    // A code that converts to false means success; without the stored row the test would prove
    // nothing about keeping it.
    ASSERT_FALSE(user.print_storage()->update(old, true).code);
    fs::create_directories(user.print_luts_dir(false));
    // Differs from the served package in text and length, 30 bytes against 18, so a partial
    // overwrite or a truncation would show.
    const std::string old_bytes = "the stored package, revision 1";
    std::ofstream(user.print_lut_file("print-1", false), std::ios::binary) << old_bytes;
    // Taken before the check, so the comparison at the end covers the check as well as the
    // download.
    const std::vector<Row> rows_before = rows_of(user.print_storage()->database_path());

    ASSERT_EQ(ids(value(prints->check_updates())), std::vector<std::string>{"print-1"});
    DownloadRecorder recorder;
    prints->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());

    const std::vector<std::string> lines = recorder.lines();
    // Guards the indexing below. The second line, the progress report, is left unchecked.
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "begin print-1");
    // The message says "Film" for a print too. Only its beginning is compared, so the rest of the
    // wording is free to change.
    EXPECT_TRUE(lines[2].starts_with("error 403 Film print-1: the download broke off")) << lines[2];
    EXPECT_EQ(lines[3], "complete");
    EXPECT_EQ(read_file(user.print_lut_file("print-1", false)), old_bytes);
    EXPECT_EQ(rows_of(user.print_storage()->database_path()), rows_before);
    EXPECT_EQ(user.print_storage()->get_profile("print-1", 1110)->revision, 1);
}

TEST_F(UpdatesManagerTest, ARowTheStorageRefusesIsReportedAndNotDone) {
    m_catalogue["film"] = json::array({morvanta::test::film("film-1")});
    // The manager comes first: its storage has already been handed out when the database file is
    // overwritten, so the damage meets a storage in use.
    auto films = manager();
    // A damaged database: the compare finds nothing and the row write fails.
    std::ofstream(films->user().film_storage()->database_path(), std::ios::trunc)
        << "not a database at all, but long enough to be looked at";
    ASSERT_EQ(ids(value(films->check_updates())), std::vector<std::string>{"film-1"});

    DownloadRecorder recorder;
    films->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());
    const std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "begin film-1");
    // The transfer itself works and the failure comes when the row is written. The error then
    // takes the place of the "done" line, so a package without a row is never reported as done,
    // and the code is 400 instead of the 403 of a failed download.
    EXPECT_TRUE(lines[2].starts_with("error 400 ")) << lines[2];
    EXPECT_EQ(lines[3], "complete");
}

// One row per case: what is stored and on disk, what the service lists, and what a check
// queues (with its publication) outside and inside test mode.
TEST_F(UpdatesManagerTest, TheCompareQueuesByStoredRowFileRevisionAndPublication) {
    // The publication meant here is that of the queued record, which can differ from the listed
    // one. In test mode every unpublished case of the table is queued, and as published, even
    // "both-unpublished", where nothing has changed.
    enum Queue { skipped, queued_published, queued_unpublished };
    const struct {
        const char* id;
        // Only a higher listed revision counts as newer: 1 against 2 queues, 3 against 2 does not.
        // At an equal revision a changed publication or a missing file is still enough to queue.
        int stored_revision; // 0: no row
        // This flag and the next one are ignored when there is no row.
        bool stored_published;
        bool file;
        int listed_revision;
        bool listed_published;
        // False keeps a profile out of the queue in both modes, even where its row is outdated, as
        // in "stored-video-only".
        bool photo;
        // An unpublished profile is queued in normal mode only if a row for it exists:
        // "new-unpublished" is skipped, but "unpublished-now" is queued so that the stored row can
        // follow.
        Queue normal;
        Queue test_mode;
    } cases[] = {
        {"new", 0, false, false, 2, true, true, queued_published, queued_published},
        {"new-unpublished", 0, false, false, 2, false, true, skipped, queued_published},
        {"video-only", 0, false, false, 2, true, false, skipped, skipped},
        {"stored-video-only", 1, true, true, 2, true, false, skipped, skipped},
        {"file-missing", 2, true, false, 2, true, true, queued_published, queued_published},
        // The test-mode manager's storage opens after the rows are written and marks a row
        // whose file is missing as no longer actual: that profile counts as not stored there.
        {"file-missing-unpub", 2, false, false, 2, false, true, queued_unpublished,
         queued_published},
        {"newer", 1, true, true, 2, false, true, queued_unpublished, queued_published},
        {"republished", 2, false, true, 2, true, true, queued_published, queued_published},
        {"unpublished-now", 2, true, true, 2, false, true, queued_unpublished, queued_published},
        {"unchanged", 2, true, true, 2, true, true, skipped, skipped},
        {"listed-older", 3, true, true, 2, true, true, skipped, skipped},
        {"both-unpublished", 2, false, true, 2, false, true, skipped, queued_published},
    };
    json list = json::array();
    for (const auto& c : cases) {
        json record = morvanta::test::film(c.id);
        // film() lists revision 2 as published; both are replaced by the values of the case.
        record["revision"] = c.listed_revision;
        record["is_published"] = c.listed_published;
        // film() leaves this key out, and the films of the other tests are queued all the same, so
        // a missing key counts as enabled.
        record["is_photo_enabled"] = c.photo;
        list.push_back(record);
    }
    m_catalogue["film"] = list;
    auto films = manager();
    auto& user = films->user();
    // An output stream creates no directories, and making a manager does not create this one, so
    // without this line no file would be written and every row would look like "file-missing".
    fs::create_directories(user.film_luts_dir(false));
    for (const auto& c : cases) {
        if (c.stored_revision == 0) {
            continue;
        }
        ProfileInfo row = stored_record(c.id);
        row.revision = c.stored_revision;
        row.is_published = c.stored_published;
        // Set even when the case writes no file, so that the row of "file-missing" names a path
        // with nothing behind it.
        row.local_path = user.film_lut_file(c.id, true);
        // Known expand settings: opening the storage reads no package for them.
        row.expand_mode = 0;
        ASSERT_FALSE(user.film_storage()->update(row, true).code) << c.id;
        if (c.file) {
            std::ofstream(user.film_lut_file(c.id, false)) << "stored";
        }
    }

    // Builds the pairs in table order. The comparison is sensitive to order, so it also checks
    // that a queue keeps the order of the service's list.
    const auto expected_queue = [&](bool test_mode) {
        std::vector<std::pair<std::string, bool>> queue;
        for (const auto& c : cases) {
            const Queue q = test_mode ? c.test_mode : c.normal;
            if (q != skipped) {
                queue.emplace_back(c.id, q == queued_published);
            }
        }
        return queue;
    };
    const auto got = [](const std::vector<ProfileInfo>& list) {
        std::vector<std::pair<std::string, bool>> queue;
        for (const ProfileInfo& p : list) {
            queue.emplace_back(p.id, p.is_published);
        }
        return queue;
    };
    EXPECT_FALSE(films->test_mode());
    // Nothing is downloaded after this check, so the rows and files set up above serve the
    // test-mode check as well.
    EXPECT_EQ(got(value(films->check_updates())), expected_queue(false));

    // Must come before the second manager is made; the first one has already done its check in
    // normal mode.
    setenv("MORVANTA_TEST_MODE_PROFILES", "", 1);
    auto test_films = manager();
    EXPECT_TRUE(test_films->test_mode());
    EXPECT_EQ(got(value(test_films->check_updates())), expected_queue(true));

    // A check that fails at sign-in keeps the queue of the last one.
    ProfileService::Fault refused;
    // The fault replaces the body of the whole API address with a JSON-RPC error. The exchange
    // itself succeeds, so the rejection carries the service's own code 600 and not a transport
    // error.
    refused.kind = ProfileService::Fault::Kind::reply;
    refused.body = R"({"jsonrpc":"2.0","id":"0","error":{"code":600,"message":"refused"}})";
    service().set_fault("/v1/api", refused);
    const Error error = rejection(test_films->check_updates());
    EXPECT_EQ(error.code.value(), 600);
    // Sign-in comes before the list is asked for, so a refused check ends before it could replace
    // the queue.
    EXPECT_EQ(got(test_films->updates()), expected_queue(true));
}

TEST_F(UpdatesManagerTest, AListNamingAnotherSchemeGetsAnErrorAndNothingIsWritten) {
    json list = json::array();
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/film.mlut"}) {
        // The address serves as the id too, which is why each expected message names it twice.
        json record = morvanta::test::film(url);
        // With "file" gone, service() writes no body and the record is listed with the address set
        // here.
        record.erase("file");
        record["url"] = url;
        record["file_size"] = 10;
        list.push_back(record);
    }
    m_catalogue["film"] = list;
    auto films = manager();
    // The check queues both records without objecting to their addresses; the scheme is tested at
    // download.
    ASSERT_EQ(value(films->check_updates()).size(), 2u);
    DownloadRecorder recorder;
    films->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());

    // There is no "begin" or "progress" line: the refusal comes before a transfer starts. Each
    // record gets its own error, and the job still completes.
    EXPECT_EQ(recorder.lines(),
              (std::vector<std::string>{"error 400 Film file:///etc/passwd: refused download "
                                        "address file:///etc/passwd (only https is fetched)",
                                        "error 400 Film ftp://127.0.0.1/film.mlut: refused "
                                        "download address ftp://127.0.0.1/film.mlut (only https "
                                        "is fetched)",
                                        "complete"}));
    // Not even the folder for the packages is made. The database does exist, as rows_of() would
    // throw otherwise, but holds no rows.
    EXPECT_FALSE(fs::exists(films->user().film_luts_dir(false)));
    EXPECT_TRUE(rows_of(films->user().film_storage()->database_path()).empty());
}

TEST_F(UpdatesManagerTest, AnEmptyListQueuesNothingAndItsDownloadOnlyCompletes) {
    // An explicit array, because an empty brace pair would make a JSON null and not an empty list.
    m_catalogue["film"] = json::array();
    auto films = manager();
    EXPECT_TRUE(value(films->check_updates()).empty());
    DownloadRecorder recorder;
    // An empty queue must still report completion, since a caller waiting for that callback has
    // nothing else to end its wait.
    films->update(recorder.callbacks());
    ASSERT_TRUE(recorder.wait_complete());
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{"complete"});
}

} // namespace
