// Whole update runs of the fetcher state against the local profile service: the order of the
// records, a download that fails, a damaged package found and fetched again, the silent
// sign-in code, the service key from the container's preferences.
#include "core/states/hash.h"
#include "platform/user.h"
#include "platform/user_holder.h"
#include "tests/updater/app/run_fixture.h"
#include "updater/app/file_verification.h"
#include "updater/app/updater_settings.h"
#include "updater/engine/signing.h"

#include <QCryptographicHash>
#include <QFile>

#include <future>

namespace {

using morvanta::test::RunTest;
namespace fs = std::filesystem;

// Rebuilds the path under which a film is stored: the file name is the 64-bit FNV-1a hash of the
// id, written in decimal. It has to match the updater's own naming, or the tests look at files
// that never exist.
fs::path film_package(const fs::path& container, const std::string& id) {
    return container / "LUTs" / "film" / (std::to_string(morvanta::fnv1a_64(id)) + ".mlut");
}

// Gives the digest as 32 lower-case hex digits, the same text a sidecar holds. EXPECT is used
// because ASSERT cannot return from a function that has a result.
std::string md5_of(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

// A file that cannot be opened reads as an empty string, so callers compare with expected text or
// check existence separately.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of one kind's chain, in order.
std::vector<std::string> subsequence(const std::vector<std::string>& lines,
                                     const std::vector<std::string>& of) {
    // Order and repeats are kept, so a record that arrives twice makes the result differ from the
    // expected chain.
    std::vector<std::string> kept;
    for (const auto& line : lines) {
        if (std::find(of.begin(), of.end(), line) != of.end()) {
            kept.push_back(line);
        }
    }
    return kept;
}

// Mask 3 is films (1) plus print media (2). The opening records have one fixed order, but the two
// download chains may interleave afterwards, so the test waits for the last record of both and
// then compares each chain on its own.
TEST_F(RunTest, AFullRunOfFilmsAndPrintMediaFollowsTheChainAndLeavesSidecars) {
    auto run = start(3);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2", "action 2 9 1"}))
        << ::testing::PrintToString(run.recorder->lines());
    const auto actions = run.recorder->only({"action"});
    // Sign-in, then the checks in camera, film, print order (no camera with mask 3).
    const std::vector<std::string> head = {"action 1 1 0", "action 2 1 0", "action 1 2 0",
                                           "action 1 3 0", "action 2 2 2", "action 1 5 0",
                                           "action 2 3 1", "action 1 6 0"};
    // Fourteen records are expected: 8 in the head, 3 for films and 3 for prints. The lower bound
    // is asserted first because the next line forms an iterator head.size() places into the list.
    ASSERT_GE(actions.size(), head.size() + 6);
    EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + head.size()), head);
    const std::vector<std::string> films = {"action 2 5 0", "action 1 8 2", "action 2 8 2"};
    const std::vector<std::string> prints = {"action 2 6 0", "action 1 9 1", "action 2 9 1"};
    // Filtering shows only that these records come in order; the exact count below rules out extra
    // ones, such as a failure record.
    EXPECT_EQ(subsequence(actions, films), films);
    EXPECT_EQ(subsequence(actions, prints), prints);
    EXPECT_EQ(actions.size(), head.size() + 6) << ::testing::PrintToString(actions);
    EXPECT_TRUE(run.recorder->only({"error"}).empty());
    EXPECT_FALSE(run.state->any_failure());
    EXPECT_TRUE(run.recorder->only({"cameras"}).empty());
    for (const char* id : {"film-1", "film-2"}) {
        const fs::path package = film_package(container_dir(), id);
        ASSERT_TRUE(fs::exists(package)) << id;
        // The sidecar must hold the digest of the bytes now on disk and nothing else, not even a
        // line break.
        EXPECT_EQ(read(morvanta::updater::sidecar_path(package.string())), md5_of(package));
    }
}

// The built-in service key is only the default of a setting: a key stored in the container's
// preferences signs the requests instead, as the downloads' "cuid" (its public key) shows.
TEST_F(RunTest, AServiceKeyInTheContainersPreferencesReplacesTheBuiltInOne) {
    constexpr const char* kStored = "a key of this installation";
    {
        // The holder lives in its own block, so it is gone before the run opens the same
        // container. The key has to be stored by then, as the run's requests are signed with it.
        morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
        ASSERT_FALSE(
            holder.set(nlohmann::json(kStored), morvanta::updater::kServiceKeyPreference).code);
    }
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2"}))
        << ::testing::PrintToString(run.recorder->lines());
    // The "&" at the end makes the search cover the whole value; without it a longer cuid with the
    // same beginning would match too.
    const std::string stored = "cuid=" + morvanta::network::Signer(kStored).cuid() + "&";
    const std::string built_in =
        "cuid=" + morvanta::network::Signer(morvanta::test::kKey).cuid() + "&";
    const std::vector<std::string> targets = service().received_downloads();
    // With no downloads the loop below would check nothing and the test would pass, so at least
    // one is required.
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets) {
        EXPECT_NE(target.find(stored), std::string::npos) << target;
        EXPECT_EQ(target.find(built_in), std::string::npos) << target;
    }
}

TEST_F(RunTest, AFilmAnswered404IsReportedAndTheOtherStillArrives) {
    service().set_fault("/files/film-1.mlut", {});
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 1 8 1"}));
    // The filter words are prefixes: "action 1 8" selects "action 1 8 1".
    auto lines = run.recorder->only(
        {"films_profile", "error", "action 3 5", "action 2 5", "films_progress 100", "action 1 8"});
    // Up to the verification request; the verification follows.
    lines.erase(std::find(lines.begin(), lines.end(), "action 1 8 1") + 1, lines.end());
    // One failed film does not end the chain. The eight records are film-1's start, its error and
    // the failure, film-2's start and end, the end of the downloads, the 100 percent, and a
    // verification request for the one film that arrived.
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "films_profile 0 film-1 Caption film-1");
    // Only the code is compared, which leaves the wording of the message free.
    EXPECT_EQ(lines[1].rfind("error 403 ", 0), 0u) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"action 3 5 0", "films_profile 0 film-2 Caption film-2",
                                        "films_profile 1 film-2 Caption film-2", "action 2 5 0",
                                        "films_progress 100", "action 1 8 1"}));
}

// Three runs share one container folder: the first stores both films, the second finds the damage,
// the third repairs it. Each of the first two sits in its own block, so its state is destroyed
// before the next step touches the files.
TEST_F(RunTest, ADamagedPackageIsRemovedReportedAndFetchedOnTheNextRun) {
    {
        auto first = start(1);
        ASSERT_TRUE(first.recorder->wait_for({"action 2 8 2"}));
    }
    const fs::path damaged = film_package(container_dir(), "film-1");
    // The temporary stream is flushed and closed at the end of this statement, so the second run
    // sees the whole replacement text.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "not a package";
    {
        auto second = start(1);
        // The damage comes to light in the verification, not in a download. The bytes no longer
        // match the sidecar's digest, the package is then loaded as a test, and that fails.
        ASSERT_TRUE(second.recorder->wait_for({"action 3 8 0"}))
            << ::testing::PrintToString(second.recorder->lines());
        EXPECT_EQ(second.recorder->only({"error"}),
                  std::vector<std::string>{
                      "error 605 Caption film-1: the stored package does not load; it is removed "
                      "and downloaded again at the next check"});
        EXPECT_TRUE(second.state->any_failure());
        // Its checksum goes with it.
        EXPECT_FALSE(fs::exists(morvanta::updater::sidecar_path(damaged.string())));
        // The last percentage of a verification that found a failure is 0.
        EXPECT_EQ(second.recorder->only({"films_progress"}).back(), "films_progress 0");
        EXPECT_FALSE(fs::exists(damaged));
    }
    auto third = start(1);
    ASSERT_TRUE(third.recorder->wait_for({"action 2 8 2"}))
        << ::testing::PrintToString(third.recorder->lines());
    // The check now lists one film, not two: only the removed package is due, and film-2 stays as
    // it is.
    EXPECT_TRUE(third.recorder->has("action 2 2 1"));
    EXPECT_TRUE(third.recorder->has("films_profile 1 film-1 Caption film-1"));
    // The path is the same as before the damage, since it depends only on the id; package and
    // sidecar must both be back and agree.
    EXPECT_EQ(read(morvanta::updater::sidecar_path(damaged.string())), md5_of(damaged));
}

// A complete 200 reply that is not the listed package never replaces the stored one: the
// package, its row and its sidecar stay, the film's verification still passes, and the failure
// names the film.
TEST_F(RunTest, ANewRevisionThatIsNotItsPackageLeavesTheStoredOneAndNamesTheFilm) {
    {
        auto first = start(1);
        ASSERT_TRUE(first.recorder->wait_for({"action 2 8 2"}));
    }
    const fs::path stored = film_package(container_dir(), "film-1");
    // Package and sidecar are remembered as the first run left them, so that each case can be
    // compared byte for byte.
    const std::string before = read(stored);
    const std::string sidecar = read(morvanta::updater::sidecar_path(stored.string()));
    const std::string listed = read(m_folder / "catalogue" / "files" / "film-1.mlut");
    // The cut case takes 40 bytes off the end. With a listing shorter than that the unsigned
    // subtraction would wrap, and substr would return the whole package.
    ASSERT_GT(listed.size(), 64u);

    // The first two bodies fit within the listed size and fail only when loaded. The third is the
    // correct package plus 1,048,576 bytes, so the length limit has to catch it.
    const struct {
        const char* what;
        std::string body;
        const char* cause;
    } cases[] = {
        {"random bytes", std::string(listed.size() / 2, '\x5a'), "does not load"},
        {"the package cut short", listed.substr(0, listed.size() - 40), "does not load"},
        {"a body past its listed size", listed + std::string(1 << 20, 'x'),
         "longer than its listed"},
    };
    for (const auto& c : cases) {
        // The service is dropped before the catalogue changes, so that the one used next works
        // from revision 2. The stored row still says 1, which makes film-1 due again in each case.
        m_service.reset();
        m_catalogue["film"][0]["revision"] = 2;
        morvanta::tools::ProfileService::Fault served;
        served.kind = morvanta::tools::ProfileService::Fault::Kind::reply;
        served.body = c.body;
        served.content_type = "application/octet-stream";
        service().set_fault("/files/film-1.mlut", served);

        auto run = start(1);
        // The run still ends with both films verified, because the package kept from the first run
        // is intact.
        ASSERT_TRUE(run.recorder->wait_for({"action 2 8 2"}))
            << c.what << ::testing::PrintToString(run.recorder->lines());
        const auto errors = run.recorder->only({"error"});
        ASSERT_EQ(errors.size(), 1u) << c.what << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("Caption film-1: "), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.cause), std::string::npos) << errors[0];
        // The state is stopped before the files and the row are read, so that no work of the run
        // can change them during the comparison.
        run.state->stop();

        EXPECT_EQ(read(stored), before) << c.what;
        EXPECT_EQ(read(morvanta::updater::sidecar_path(stored.string())), sidecar) << c.what;
        morvanta::platform::User user(morvanta::test::kContainer, "", 0);
        const auto row = user.film_storage()->get_profile("film-1", 0);
        ASSERT_TRUE(row.has_value()) << c.what;
        // If the row moved to 2 without its package, the film would no longer count as due and the
        // new revision would never be fetched.
        EXPECT_EQ(row->revision, 1) << c.what;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(stored.parent_path())) {
            if (entry.is_regular_file()) {
                left.push_back(entry.path().filename().string());
            }
        }
        std::ranges::sort(left);
        // Two packages and two sidecars make four. A partial download left behind would be a fifth
        // file; the list is sorted only to make the failure text readable.
        EXPECT_EQ(left.size(), 4u) << c.what << ::testing::PrintToString(left);
    }
}

// The fault covers the whole API path, so the sign-in and the film check get the same reply. The
// sign-in still records its end as "action 2 1 0", while the check records an error and "action 3
// 2 0".
TEST_F(RunTest, TheSilentSignInCodeShowsNothingAndTheChecksStillRun) {
    morvanta::tools::ProfileService::Fault fault;
    fault.kind = morvanta::tools::ProfileService::Fault::Kind::reply;
    fault.body = R"({"jsonrpc":"2.0","id":0,"error":{"code":-40001,"message":"Silent"}})";
    service().set_fault("/v1/api", fault);
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"action 3 2 0"}));
    const auto lines = run.recorder->only({"action", "error"});
    // Guards the iterator five places in; records after the fifth are not looked at.
    ASSERT_GE(lines.size(), 5u);
    // The check's own failure is shown; the sign-in's is not.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"action 1 1 0", "action 2 1 0", "action 1 2 0",
                                        "error -40001 Silent", "action 3 2 0"}));
}

TEST_F(RunTest, TheActivationModeChoosesTheBundleOnlyForTheInteger2) {
    struct Case {
        nlohmann::json value;
        const char* first_request;
    };
    // nlohmann::json treats 2 and 2.0 as equal when compared, so a plain comparison with 2 would
    // let the second case through. The stored value must also be of integer type.
    const Case cases[] = {{2, "action 1 11 0"},
                          {2.0, "action 1 1 0"},
                          {"2", "action 1 1 0"},
                          {1, "action 1 1 0"},
                          {nullptr, "action 1 1 0"}};
    for (const Case& c : cases) {
        {
            // The same container serves all the cases, and each set replaces the value left by the
            // one before.
            morvanta::platform::UserHolder holder(morvanta::test::kContainer, "", 0);
            ASSERT_FALSE(holder.set(c.value, "__ACTIVATION_MODE__").code);
        }
        auto run = start(1);
        ASSERT_TRUE(run.recorder->wait_for({c.first_request})) << c.value.dump();
        // Stopping first means the list is final when its first record is read.
        run.state->stop();
        const auto actions = run.recorder->only({"action"});
        EXPECT_EQ(actions.front(), c.first_request) << c.value.dump();
    }
}

TEST_F(RunTest, AStateStoppedDuringItsDownloadsEndsWithoutFurtherRecords) {
    // The stall holds film-2's reply back, so the stop is certain to fall inside a download and
    // not after it.
    morvanta::tools::ProfileService::Fault stall;
    stall.kind = morvanta::tools::ProfileService::Fault::Kind::stall;
    service().set_fault("/files/film-2.mlut", stall);
    auto run = start(1);
    ASSERT_TRUE(run.recorder->wait_for({"films_profile 0 film-2 Caption film-2"}));
    run.state->stop();
    // The count is taken once stop() has returned. A record from a worker still running would
    // raise it during the 100 ms pause.
    const auto after_stop = run.recorder->lines().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run.recorder->lines().size(), after_stop);
    // The verification request, if the cancelled job still made it, was never handled.
    EXPECT_TRUE(run.recorder->only({"action 2 8", "action 3 8"}).empty());
}

TEST_F(RunTest, AStopDuringASignInEndsTheExchangeInsteadOfWaitingForItsTimeout) {
    morvanta::tools::ProfileService::Fault stall;
    stall.kind = morvanta::tools::ProfileService::Fault::Kind::stall;
    service().set_fault("/v1/api", stall);
    // An hour is far beyond the test's own limits, so the request's timeout cannot be what ends
    // the exchange.
    auto with_long_timeout = settings();
    with_long_timeout.timeout_seconds = 3600;
    // Built by hand because the changed settings have to reach the state. It is attached to the
    // provider's containers before the provider is started with one.
    morvanta::test::State state(with_long_timeout);
    morvanta::test::Recorder recorder(state);
    morvanta::updater::ContainerProvider provider;
    state.run(morvanta::fetcher_mask_films, provider.containers());
    ASSERT_FALSE(provider.start({morvanta::test::kContainer, "Test", "", true}).code);
    // The stop must meet a request already in flight, so the test polls until the service has
    // received a method, for at most 30 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (service().received_methods().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(service().received_methods().empty());

    // The stop runs on another thread so that this one can measure it and step in if it hangs.
    auto stopping = std::async(std::launch::async, [&state] { state.stop(); });
    // The service holds the reply for 30 s: a stop that waits for the exchange is still waiting.
    const bool prompt = stopping.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Stopping the service breaks the stalled exchange, so a late stop ends in a failed
    // expectation and not in a test that hangs in wait().
    if (!prompt) {
        service().stop();
    }
    stopping.wait();
    EXPECT_TRUE(prompt) << "the stop waited for the sign-in in flight";
    // An exchange ended by the stop is not a failure to show, so no error record may appear.
    EXPECT_TRUE(recorder.only({"error"}).empty());
}

} // namespace
