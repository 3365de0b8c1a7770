// The StockUpdater program ended by a signal in the middle of a download, against the local
// profile service holding that download half sent: it exits promptly and leaves no temporary
// file behind, and a temporary an earlier killed run left is removed at the next start.
#include "tools/profile_service/profile_service.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; the test walks the array to hand the updater a
// copy of its own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kContainer = "com.morvanta.updater.signaltest";

// Matches ".part-" anywhere in a file name, at any depth. A folder that cannot be opened sets
// `missing`, so the loop never starts and the result is empty rather than an exception.
std::vector<fs::path> temporaries_below(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code missing;
    for (fs::recursive_directory_iterator it(folder, missing), end; !missing && it != end; ++it) {
        if (it->path().filename().string().find(".part-") != std::string::npos) {
            found.push_back(it->path());
        }
    }
    return found;
}

// The exit status once the program has ended, or -1 when it has not within `limit`.
int wait_for_exit(pid_t child, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // A death by the signal itself is kept apart from a normal exit: an exit with code 143
            // gives 143, while being killed by SIGTERM (15) gives 1015.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    // A child that overran the limit is killed and reaped, so it neither outlives the test nor
    // stays behind as a zombie.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

class SignalTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalTest, ASignalDuringADownloadLeavesNoTemporaryBehind) {
    // The process id and the signal number are both in the name, so the SIGTERM and SIGINT cases
    // never share a folder, even when they run side by side.
    const fs::path root =
        fs::temp_directory_path() /
        ("updater-signal-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()));
    fs::remove_all(root);
    const fs::path catalogue = root / "catalogue";
    ASSERT_EQ(
        std::system(("'" MORVANTA_MAKE_PROFILE_CATALOGUE "' '" + catalogue.string() + "'").c_str()),
        0);
    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = catalogue.string();
    morvanta::tools::ProfileService service(options);
    // Half of the package, then nothing: the updater is caught with its temporary open.
    morvanta::tools::ProfileService::Fault stall;
    stall.kind = morvanta::tools::ProfileService::Fault::Kind::stall;
    service.set_fault("/files/local-film-100.mlut", stall);
    service.start();
    service.write_authority((root / "ca.pem").string());

    const fs::path films = root / "data" / "morvanta" / kContainer / "LUTs" / "film";
    fs::create_directories(films);
    // Carries the ".part-" mark, so `temporaries_below` finds it as well; the wait for the new
    // temporary has to leave it out by comparing paths.
    const fs::path stale = films / "123.mlut.part-0123456789ab";
    std::ofstream(stale) << "left by a run that was killed";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("MORVANTA_USER_LOCAL=" + (root / "data").string());
    environment.push_back("error_string=" + service.rpc_url());
    environment.push_back("MORVANTA_SERVICE_CA_FILE=" + (root / "ca.pem").string());
    // These pointers reach into the strings of `environment`, which must not grow or change until
    // posix_spawn has returned. The same holds for `argv` and `words`.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words = {
        MORVANTA_STOCK_UPDATER, "-c", kContainer, "-l", "T", "-t", "T", "-p"};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(
        posix_spawn(&child, MORVANTA_STOCK_UPDATER, nullptr, nullptr, argv.data(), envp.data()), 0);

    // The signal must fall in the middle of the download, so it waits until a temporary other than
    // the planted one shows up, looking every 20 ms for up to 60 s.
    bool caught = false;
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         !caught && std::chrono::steady_clock::now() < until;) {
        for (const fs::path& temporary : temporaries_below(films)) {
            caught = caught || temporary != stale;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(caught) << "the stalled download's temporary never appeared";
    EXPECT_FALSE(fs::exists(stale)) << "the earlier run's temporary was not removed at start";
    kill(child, GetParam());
    // The service is stopped only after this wait, so the updater has to end while its download is
    // still stalled, not because the connection went away.
    const int status = wait_for_exit(child, 20s);
    service.stop();
    // The shell's convention for a signalled program, here returned as an ordinary exit code: 143
    // for SIGTERM, 130 for SIGINT. A program that simply died of the signal would give 1015 or
    // 1002 and fail.
    EXPECT_EQ(status, 128 + GetParam());
    // Searches the whole data folder, not just the films folder watched above, so a temporary left
    // in another place is found too.
    EXPECT_TRUE(temporaries_below(root / "data").empty())
        << ::testing::PrintToString(temporaries_below(root / "data"));
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(TermAndInterrupt, SignalTest, ::testing::Values(SIGTERM, SIGINT));

} // namespace
