// The bundle transfer against the local service: the bearer token is checked, only a whole 200
// reply succeeds, and a failed transfer leaves no file behind.
#include "tests/updater/engine/service_fixture.h"
#include "updater/engine/bundle_download.h"
#include "updater/engine/bundle_updates_manager.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <iterator>

namespace morvanta::test {
namespace {

using network::BundleDownload;
using Fault = tools::ProfileService::Fault;

// Serves a 200000-byte bundle of known content and points TMPDIR at a folder inside the test's
// own. The private folders of the downloads are created there, so after every transfer
// nothing_left() can tell whether a file or folder stayed behind.
class BundleDownloadTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The private folders are made here, where the test can see what is left.
        fs::create_directories(temp());
        setenv("TMPDIR", temp().c_str(), 1);
        m_bundle = std::string(200000, '\0');
        for (std::size_t i = 0; i < m_bundle.size(); ++i) {
            // The pattern repeats only every 251 bytes: byte 36 is 252 % 251 = 1. Because 251 is a
            // prime and no power of two is a multiple of it, a block of such a size that was
            // dropped, doubled or swapped with its neighbour would show in the comparison.
            m_bundle[i] = static_cast<char>(i * 7 % 251);
        }
        std::ofstream(m_folder / "served.mvsbundle", std::ios::binary) << m_bundle;
        service().set_bundle_file((m_folder / "served.mvsbundle").string());
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        ServiceTest::TearDown();
    }

    fs::path temp() const { return m_folder / "tmp"; }
    std::string url() { return service().base_url() + "/raw_profiles.mvsbundle"; }
    network::BundleDownloadOptions options() const {
        network::BundleDownloadOptions o;
        o.ca_file = ca_file();
        return o;
    }
    // A leftover empty folder counts too, so cleaning up means removing the private folder and not
    // just the file in it.
    bool nothing_left() const { return fs::is_empty(temp()); }

    std::string m_bundle;
};

TEST_F(BundleDownloadTest, DownloadsIntoAPrivateFolder) {
    std::vector<float> progress;
    const expected<std::string> path = BundleDownload::download(
        url(), service().issue_account_token(), [&](float p) { progress.push_back(p); }, options());
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(fs::path(*path).filename(), "raw_profiles.mvsbundle");
    // One level lies between the file and TMPDIR: the folder made for this download alone.
    EXPECT_EQ(fs::path(*path).parent_path().parent_path(), temp());
    std::ifstream in(*path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), m_bundle);
    struct stat folder {};
    ASSERT_EQ(::stat(fs::path(*path).parent_path().c_str(), &folder), 0);
    // The mask keeps the permission bits and drops the file type; 0700 leaves the folder open to
    // its owner only.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_FALSE(progress.empty());
    // Progress runs on a scale up to 100, not up to 1, and the last report of a finished transfer
    // is the full 100.
    EXPECT_FLOAT_EQ(progress.back(), 100.0f);
    BundleDownload::discard(*path);
    EXPECT_TRUE(nothing_left());
}

// A complete reply other than 200 yields its HTTP status as the error code, whereas a 200 whose
// body is cut short yields 400. The redirect case shows that a 302 is reported as an error and not
// followed.
TEST_F(BundleDownloadTest, EveryReplyButAWhole200Fails) {
    const struct {
        const char* what;
        bool good_token;
        std::optional<Fault> fault;
        bool no_bundle;
        int code;
        // A null text leaves the message unchecked; for the cut-off transfer only the code is
        // compared.
        const char* text;
    } cases[] = {
        {"no token", false, std::nullopt, false, 403, "403 forbidden"},
        {"missing bundle", true, std::nullopt, true, 404, "404 not found"},
        {"server error", true, Fault{Fault::Kind::reply, 500, "oops", "text/plain"}, false, 500,
         "500 internal server error"},
        {"redirect", true, Fault{Fault::Kind::reply, 302, "", "text/plain"}, false, 302,
         "302 unexpected reply"},
        {"cut off", true, Fault{Fault::Kind::cut_off, 200, std::string(100000, 'z'), "text/plain"},
         false, 400, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one running service, so the fault of the previous round has to be taken
        // back first.
        service().clear_faults();
        if (c.fault) {
            service().set_fault("/raw_profiles.mvsbundle", *c.fault);
        }
        // Set again in every round, because the missing-bundle case would otherwise leave the
        // later ones without a file.
        service().set_bundle_file(c.no_bundle ? "" : (m_folder / "served.mvsbundle").string());
        const std::string token = c.good_token ? service().issue_account_token() : "made-up";
        const expected<std::string> path = BundleDownload::download(url(), token, {}, options());
        ASSERT_FALSE(path);
        EXPECT_EQ(path.error().code.value(), c.code) << path.error().message();
        if (c.text != nullptr) {
            EXPECT_EQ(path.error().message(), c.text);
        }
        EXPECT_TRUE(nothing_left());
    }
}

TEST_F(BundleDownloadTest, AFailedWriteStopsTheTransfer) {
    const std::string token = service().issue_account_token();
    // Files may not grow past 16 KB in this process for the moment; writes fail instead.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again afterwards. At 16384 bytes
    // it is far below the 200000 of the bundle, so the transfer can't finish.
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const expected<std::string> path = BundleDownload::download(url(), token, {}, options());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the handler are put back before the result is asserted: a failing ASSERT
    // leaves the function, and the small limit would then hit every later test in the process.
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().message().starts_with("Failed to write file: "))
        << path.error().message();
    EXPECT_TRUE(nothing_left());
}

// The cap holds whether the server announces the length (refused before the body) or streams
// the body without one (refused once it passes the cap); a bundle of exactly the cap is taken.
TEST_F(BundleDownloadTest, ABundleLargerThanTheCapIsRefusedAndSaysSo) {
    // 200000 here, so the cases put the cap at 200000, 199999 and 1000 bytes.
    const std::uint64_t size = m_bundle.size();
    const struct {
        const char* what;
        bool streamed;
        std::uint64_t cap;
        bool taken;
    } cases[] = {
        {"announced, exactly the cap", false, size, true},
        {"announced, a byte past the cap", false, size - 1, false},
        {"streamed, exactly the cap", true, size, true},
        {"streamed, a byte past the cap", true, size - 1, false},
        {"streamed, far past the cap", true, 1000, false},
    };
    const std::string token = service().issue_account_token();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service().clear_faults();
        if (c.streamed) {
            // A chunked reply carries no length, so the cap can only take effect by counting what
            // arrives. The body is the same bundle, which lets the accepted case compare the same
            // bytes.
            service().set_fault("/raw_profiles.mvsbundle",
                                Fault{Fault::Kind::chunked, 200, m_bundle, "text/plain"});
        }
        network::BundleDownloadOptions capped = options();
        capped.max_bytes = c.cap;
        const expected<std::string> path = BundleDownload::download(url(), token, {}, capped);
        if (c.taken) {
            ASSERT_TRUE(path) << path.error().message();
            std::ifstream in(*path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), m_bundle);
            BundleDownload::discard(*path);
        } else {
            ASSERT_FALSE(path);
            EXPECT_EQ(path.error().code.value(), 400);
            // A broken transfer also gives code 400, so the message is what tells a bundle over
            // the cap from a lost connection.
            EXPECT_EQ(path.error().message(),
                      "The bundle is larger than the " + std::to_string(c.cap) + " bytes allowed");
        }
        // Holds for accepted bundles too, since they were discarded above, and so each round
        // starts with an empty folder.
        EXPECT_TRUE(nothing_left());
    }
}

// Quitting the updater must not wait for a server that stopped sending.
TEST_F(BundleDownloadTest, StoppingTheManagerEndsAStalledTransfer) {
    service().set_fault("/raw_profiles.mvsbundle",
                        Fault{Fault::Kind::stall, 200, "", "text/plain"});
    auto user = std::make_shared<platform::User>(kContainer, "", 0);
    common::profile::BundleUpdatesManager manager(url(), user, service().issue_account_token(), {});
    manager.set_ca_file(ca_file());
    QFuture<std::string> future = manager.download({});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // stop() should meet a transfer under way, not one that hasn't begun, so the test waits until
    // the service has seen the request. The 120 seconds only keep a missing request from hanging
    // the test.
    while (service().bundle_requests() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager.stop();
    // Checked right after stop() with no further waiting: stop() may return only once the future
    // has finished.
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(rejection(future).code.value(), 400);
    EXPECT_TRUE(nothing_left());
}

// Pins only that the download fails and leaves nothing behind; the code and text of the error are
// left open.
TEST_F(BundleDownloadTest, RefusesPlainHttpToAnotherHost) {
    const expected<std::string> path =
        BundleDownload::download("http://example.com/raw_profiles.mvsbundle", "t", {}, options());
    ASSERT_FALSE(path);
    EXPECT_TRUE(nothing_left());
}

} // namespace
} // namespace morvanta::test
