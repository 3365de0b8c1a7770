// The per-file fetcher against the local profile service: what each job reports and in which
// order, what reaches the container and what a failure or a quit leaves there.
#include "gpu/kernels/profile_key.h"
#include "tests/updater/engine/download_recorder.h"
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/fetcher.h"
#include "updater/engine/package_check.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using morvanta::network::Fetcher;
using morvanta::network::ProfileInfoProtocol;
using morvanta::test::DownloadRecorder;
using morvanta::tools::ProfileService;

// Runs download jobs against a service on this machine and compares the recorder's lines, the
// targets the service received and the files left in the container. A test usually takes signed
// records from listed_films(), hands them to start() with a recorder and waits for `complete`
// before it looks at the outcome. The jobs of one test share a fetcher that is built on first use,
// and faults are set on the service before the job that is to meet them.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below `folder`, relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    // The error code overload turns a missing folder into an empty list instead of an exception,
    // so callers need not know whether a job got as far as creating it.
    std::vector<std::string> files;
    std::error_code missing;
    for (fs::recursive_directory_iterator it(folder, missing), end; !missing && it != end; ++it) {
        if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), folder).string());
        }
    }
    // Directory order is unspecified; sorting makes the result comparable with a fixed list.
    std::ranges::sort(files);
    return files;
}

class FetcherTest : public morvanta::test::ServiceTest {
protected:
    Fetcher& fetcher() {
        // Built on demand with the service's certificate authority. After m_fetcher is reset, the
        // next call would quietly build a second fetcher.
        if (!m_fetcher) {
            m_fetcher = std::make_unique<Fetcher>(morvanta::test::kContainer, "second-id", 10);
            m_fetcher->set_ca_file(ca_file());
        }
        return *m_fetcher;
    }

    // The listed films with the download addresses the service signed, in list order.
    std::vector<ProfileInfoProtocol> listed_films() {
        auto c = client();
        value(c->login(true));
        std::vector<ProfileInfoProtocol> items;
        for (const auto& record : value(c->get_film_profile_list())) {
            items.push_back(morvanta::network::protocol_of(record));
        }
        return items;
    }

    std::shared_ptr<morvanta::network::DeferredFetcher>
    start(std::vector<ProfileInfoProtocol> items, DownloadRecorder& recorder) {
        // The two path callbacks capture the user by reference, so it has to stay alive for as
        // long as the job may call them. The folder is given as an absolute path, the file as one
        // relative to the container.
        auto& user = fetcher().user();
        return fetcher().fetch(
            std::make_shared<const std::vector<ProfileInfoProtocol>>(std::move(items)),
            [&user] { return user.film_luts_dir(false); },
            [&user](const std::string& id) { return user.film_lut_file(id, true); },
            recorder.callbacks());
    }

    // The absolute form of the path that start() hands to the job in relative form.
    fs::path destination(const std::string& id) {
        return fetcher().user().film_lut_file(id, false);
    }
    fs::path luts() { return fetcher().user().film_luts_dir(false); }

    std::unique_ptr<Fetcher> m_fetcher;
};

// A percent sign followed by two hex digits is kept, so an address that is already escaped is not
// escaped twice; any other percent sign becomes %25, which turns "%zz%4" into "%25zz%254". A space
// becomes a plus, and so a literal plus has to become %2b to stay distinguishable. New escapes use
// lower-case digits, while an existing %2F keeps its capitals.
TEST(UrlEncode, EscapesWhatTheRequestLineCannotCarryOnce) {
    const struct {
        const char* url;
        const char* requested;
    } cases[] = {
        {"https://h:8443/files/\xc3\xa9 .mlut", "https://h:8443/files/%c3%a9+.mlut"},
        {"https://h/a%20b.mlut", "https://h/a%20b.mlut"},
        {"https://h/a%2Fb", "https://h/a%2Fb"},
        {"https://h/100%", "https://h/100%25"},
        {"https://h/%zz%4", "https://h/%25zz%254"},
        {"https://h/a+b#c,d;e@f", "https://h/a%2bb%23c%2cd%3be%40f"},
        {"https://h/p?cuid=Ab9&signature=x_y~z!'()*", "https://h/p?cuid=Ab9&signature=x_y~z!'()*"},
        {"https://h/\x01\x7f", "https://h/%01%7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fetcher::url_encode(c.url), c.requested) << c.url;
    }
}

TEST_F(FetcherTest, EscapedAddressesReachTheServiceAsSent) {
    std::ofstream(m_folder / "catalogue" / "files" / "a b.mlut") << "spaced package";
    const std::vector<ProfileInfoProtocol> listed = listed_films();
    // The query of a listed film, question mark included, is reused for two addresses that are not
    // in the listing.
    const std::string signature = listed[0].url.substr(listed[0].url.find('?'));
    ProfileInfoProtocol accented;
    accented.id = "accented";
    accented.url = service().base_url() + "/files/\xc3\xa9 .mlut" + signature;
    ProfileInfoProtocol escaped;
    escaped.id = "escaped";
    escaped.url = service().base_url() + "/files/a%20b.mlut" + signature;
    // Forgets what was received so far, so that the targets below belong to this job alone.
    service().clear_received();

    DownloadRecorder recorder;
    start({accented, escaped}, recorder);
    ASSERT_TRUE(recorder.wait_complete());

    const std::vector<std::string> targets = service().received_downloads();
    ASSERT_EQ(targets.size(), 2u);
    // Only the target is compared for the accented address, as this test puts no file of that name
    // into the catalogue; the content check is left to the escaped one.
    EXPECT_EQ(targets[0], "/files/%c3%a9+.mlut" + signature);
    EXPECT_EQ(targets[1], "/files/a%20b.mlut" + signature);
    EXPECT_EQ(read_file(destination("escaped")), "spaced package");
}

TEST_F(FetcherTest, OtherSchemesAndHostsAreRefusedBeforeAnythingIsWritten) {
    DownloadRecorder recorder;
    std::vector<ProfileInfoProtocol> items;
    for (const char* url :
         {"file:///etc/passwd", "ftp://127.0.0.1/a.mlut", "http://example.com/a.mlut",
          "http://127.0.0.1.example.com/a", "gopher://127.0.0.1/"}) {
        ProfileInfoProtocol item;
        // The address doubles as the id, so each error line shows which item it belongs to.
        item.id = url;
        item.url = url;
        items.push_back(item);
    }
    start(items, recorder);
    ASSERT_TRUE(recorder.wait_complete());

    const std::vector<std::string> lines = recorder.lines();
    // One error for each item and a closing `complete`: five addresses give six lines. There is no
    // `begin`, because the refusal comes before the transfer starts, and one refusal does not stop
    // the items after it.
    ASSERT_EQ(lines.size(), items.size() + 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(lines[i], "error 400 " + items[i].id + ": refused download address " +
                                items[i].url + " (only https is fetched)");
    }
    EXPECT_EQ(lines.back(), "complete");
    // Not even the folder has been created.
    EXPECT_FALSE(fs::exists(luts()));
}

TEST_F(FetcherTest, EmptyAndMissingListsCompleteOnceAndJobsAreNumberedInOrder) {
    DownloadRecorder empty;
    DownloadRecorder missing;
    DownloadRecorder third;
    auto& user = fetcher().user();
    const auto folder = [&user] { return user.film_luts_dir(false); };
    const auto file = [&user](const std::string& id) { return user.film_lut_file(id, true); };
    const auto first = start({}, empty);
    // A null list, as opposed to the empty ones before and after it, which start() wraps in a
    // valid pointer.
    const auto second = fetcher().fetch(nullptr, folder, file, missing.callbacks());
    const auto last = start({}, third);
    ASSERT_TRUE(empty.wait_complete() && missing.wait_complete() && third.wait_complete());
    // The recorders only show that `complete` was raised; the jobs themselves are waited for
    // before running() is compared with zero.
    fetcher().wait();

    // Numbers start at 0 for each fetcher, and the job with the null list uses one up like the
    // others.
    EXPECT_EQ(first->job_id, 0);
    EXPECT_EQ(second->job_id, 1);
    EXPECT_EQ(last->job_id, 2);
    EXPECT_EQ(empty.lines(), std::vector<std::string>{"complete"});
    EXPECT_TRUE(empty.progress().empty());
    // A null list is told as an error and still ends in `complete`, so whoever waits for the end
    // is not left hanging.
    EXPECT_EQ(missing.lines(),
              (std::vector<std::string>{"error 400 Morvanta error: Null pointer", "complete"}));
    EXPECT_EQ(fetcher().running(), 0u);
}

TEST_F(FetcherTest, ABodyCutOffAfterItsReplyLeavesTheOldFileAsItWas) {
    ProfileService::Fault cut;
    cut.kind = ProfileService::Fault::Kind::cut_off;
    // As long as the listing says, so that only the cut ends it.
    cut.body = "package of film-1";
    service().set_fault("/files/film-1.mlut", cut);
    const std::vector<ProfileInfoProtocol> films = listed_films();
    // An output stream does not create folders, so this has to come before the old file is
    // written. The stream is a temporary and closes at the end of its statement, which puts the
    // content on disk before the job starts.
    fs::create_directories(luts());
    std::ofstream(destination("film-1"), std::ios::binary) << "the user's old package";

    DownloadRecorder recorder;
    start({films[0]}, recorder);
    ASSERT_TRUE(recorder.wait_complete());

    const std::vector<std::string> lines = recorder.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "begin film-1");
    EXPECT_EQ(lines[1], "progress");
    // The body has 17 bytes and the service stops halfway, at 17 / 2 = 8.
    EXPECT_TRUE(lines[2].starts_with("error 403 Film film-1: the download broke off after 8 bytes"))
        << lines[2];
    EXPECT_EQ(lines[3], "complete");
    EXPECT_EQ(read_file(destination("film-1")), "the user's old package");
    // The old file is the only one left, so no temporary file stayed beside it.
    EXPECT_EQ(files_below(luts()), std::vector<std::string>{destination("film-1").filename()});
}

TEST_F(FetcherTest, AnUnreachableHostIsToldOnceWithTheTransfersCause) {
    ProfileInfoProtocol item;
    item.id = "nowhere";
    // Port 1 of the loopback host: nothing listens there.
    item.url = "https://127.0.0.1:1/files/x.mlut";
    DownloadRecorder recorder;
    start({item}, recorder);
    ASSERT_TRUE(recorder.wait_complete());

    const std::vector<std::string> lines = recorder.lines();
    // No `progress` line here, as not a byte arrived. A failed transfer carries code 403, whereas
    // a refused address or a cancelled download carries 400.
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "begin nowhere");
    EXPECT_EQ(lines[1], "error 403 nowhere: Couldn't connect to server");
    EXPECT_EQ(lines[2], "complete");
    EXPECT_TRUE(files_below(luts()).empty());
}

TEST_F(FetcherTest, AQuitDuringATransferLeavesNoPartialFile) {
    ProfileService::Fault stall;
    stall.kind = ProfileService::Fault::Kind::stall;
    stall.body = "package of film-1";
    service().set_fault("/files/film-1.mlut", stall);
    const std::vector<ProfileInfoProtocol> films = listed_films();

    DownloadRecorder recorder;
    start(films, recorder);
    // Progress proves that part of the body has arrived, and the stall keeps the transfer open, so
    // the reset below falls into the middle of it.
    ASSERT_TRUE(recorder.wait_for("progress"));
    // Read before the reset, since fetcher() would create a new object afterwards.
    const fs::path container = fetcher().user().container_dir();
    // Half the body is in the temporary file by now; the quit must take it away.
    m_fetcher.reset();

    const std::vector<std::string> lines = recorder.lines();
    // Read without another wait: once the fetcher is destroyed the job has ended and `complete` is
    // already recorded. The count is a lower bound because the films after the first may add
    // lines, though none of them may begin.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "begin film-1");
    EXPECT_EQ(lines[2], "error 400 Film film-1: download cancelled");
    EXPECT_EQ(lines.back(), "complete");
    EXPECT_EQ(
        std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("begin"); }),
        1);
    EXPECT_TRUE(files_below(container / "LUTs").empty());
}

// The generated packages are real ones: each passes the load the program puts a download to.
TEST_F(FetcherTest, FourJobsAtOnceEachStoreTheirFiles) {
    // Set ahead of the calls that reach the service, because the listing has to contain the twelve
    // packages.
    m_generatedCount = 12;
    m_generatedSize = 96 * 1024;
    fetcher().set_package_check([](const std::string& path) {
        return morvanta::network::mlut_refusal(path, morvanta::profile_key());
    });
    auto c = client();
    value(c->login(true));
    std::vector<ProfileInfoProtocol> bulk;
    for (const auto& record : value(c->get_film_profile_list())) {
        if (record.id.starts_with("bulk-")) {
            bulk.push_back(morvanta::network::protocol_of(record));
        }
    }
    ASSERT_EQ(bulk.size(), 12u);

    DownloadRecorder recorders[4];
    for (int job = 0; job < 4; ++job) {
        // Each job gets its own three neighbours, job 2 for instance items 6, 7 and 8, so no two
        // jobs write the same file.
        start({bulk.begin() + job * 3, bulk.begin() + job * 3 + 3}, recorders[job]);
    }
    for (DownloadRecorder& recorder : recorders) {
        ASSERT_TRUE(recorder.wait_complete());
        // The last sample covers the whole job: 3 * 96 * 1024 = 294912 bytes, all written. `done`
        // is still 2 because that sample is taken while the third file is being transferred and
        // counts only the files finished before it.
        const auto last = recorder.progress().back();
        EXPECT_EQ(last.total, 3 * m_generatedSize);
        EXPECT_EQ(last.written, 3 * m_generatedSize);
        EXPECT_EQ(last.files, 3u);
        EXPECT_EQ(last.done, 2u);
    }
    for (int i = 0; i < 12; ++i) {
        // The content is compared by index, so a package stored under another job's id would show.
        EXPECT_EQ(read_file(destination("bulk-" + std::to_string(i))),
                  ProfileService::generated_package(i, m_generatedSize))
            << i;
    }
}

} // namespace
