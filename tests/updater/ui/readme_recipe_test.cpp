// The README's recipe for the local profile service, run as a newcomer would run it: its command
// blocks are taken from the README as they stand and run by bash in a folder where `build` is
// this build, the first (build, catalogue, service) as one terminal and the second (the updater)
// as another. Only the port and the /tmp folder are replaced, so that runs never collide.
#include "platform/core_assets_manager.h"
#include "platform/user.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kContainer = "com.morvanta.desk.v1";

// The indented command blocks of the README's section `heading`, each as one shell text.
std::vector<std::string> commandBlocks(const fs::path& readme, const std::string& heading) {
    std::ifstream in(readme);
    std::vector<std::string> blocks;
    std::string line;
    bool inSection = false;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) {
            inSection = line == heading;
            inBlock = false;
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.starts_with("    ")) {
            if (!inBlock) {
                blocks.emplace_back();
            }
            blocks.back() += line.substr(4) + "\n";
            inBlock = true;
        } else {
            inBlock = false;
        }
    }
    return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

int freePort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket);
    return port;
}

// A terminal: `bash -e -c script` in `folder` (a command that fails ends it, as it would stop a
// reader), in a process group of its own (what Ctrl-C reaches), its output going to `output` (both
// streams), or to a pipe when `output` is empty. Started with posix_spawn rather than QProcess, as
// the thread sanitizer loses track of locks after Qt's clone.
class Terminal {
public:
    Terminal(const std::string& script, const fs::path& folder, const fs::path& output) {
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (output.empty()) {
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                return;
            }
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const char* argv[] = {"bash", "-e", "-c", script.c_str(), nullptr};
        if (::posix_spawnp(&m_pid, "bash", &actions, &attributes, const_cast<char**>(argv),
                           environ) != 0) {
            m_pid = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) {
            ::close(fds[1]);
        }
        m_reader = fds[0];
    }

    ~Terminal() {
        if (m_pid > 0 && !m_status) {
            ::kill(-m_pid, SIGKILL);
            wait(5s);
        }
        if (m_reader >= 0) {
            ::close(m_reader);
        }
    }

    bool started() const { return m_pid > 0; }

    // The next line of the pipe, or nothing once `timeout` passed or the output ended. What was
    // read is kept for the failure message.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd wanted{m_reader, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t got = ::read(m_reader, buffer, sizeof buffer);
            if (got <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(got));
            m_seen.append(buffer, static_cast<std::size_t>(got));
        }
    }

    const std::string& seen() const { return m_seen; }

    // Sends `signal` to the terminal's whole process group, as a key on a terminal does.
    void signal(int number) const {
        if (m_pid > 0) {
            ::kill(-m_pid, number);
        }
    }

    // The raw wait status once the shell ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (m_pid > 0 && !m_status) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_status = status;
            } else if (done < 0 || Clock::now() > deadline) {
                break;
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_reader = -1;
    std::string m_pending;
    std::string m_seen;
    std::optional<int> m_status;
};

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool listsFilm(morvanta::platform::CoreAssetsManager& catalogue, const std::string& id) {
    for (const auto& [film, caption] : catalogue.get_films_of_type("All Films")) {
        if (film == id) {
            return true;
        }
    }
    return false;
}

// A new user with no data folder follows the recipe: the service serves the fixture catalogue
// where it says, and the updater brings its films and print medium into the very container the
// editor reads, where `./run.sh` then finds them instead of the demo looks.
TEST(ReadmeRecipe, TheProfileServiceRecipeFillsTheEditorsContainer) {
    const std::vector<std::string> written =
        commandBlocks(fs::path(MORVANTA_SOURCE_DIR) / "README.md", "## The local profile service");
    ASSERT_EQ(written.size(), 2u) << "a terminal with the service, then one with the updater";
    EXPECT_NE(written[0].find("cmake --build build --target"), std::string::npos) << written[0];
    EXPECT_NE(written[1].find(std::string("-c ") + kContainer), std::string::npos) << written[1];

    const fs::path root = fs::temp_directory_path() / ("readme-recipe-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "home");
    fs::create_directory_symlink(MORVANTA_BINARY_DIR, root / "build");
    const std::string port = std::to_string(freePort());
    ASSERT_NE(port, "0");
    std::vector<std::string> blocks;
    for (const std::string& block : written) {
        blocks.push_back(
            replaced(replaced(block, "8443", port), "/tmp/", (root / "tmp").string() + "/"));
    }

    // The newcomer's environment: the data folder is the account's, nothing points elsewhere.
    setenv("HOME", (root / "home").c_str(), 1);
    for (const char* name :
         {"MORVANTA_USER_LOCAL", "XDG_DATA_HOME", "MORVANTA_PROFILES_ROOT",
          "MORVANTA_TEST_MODE_PROFILES", "error_string", "MORVANTA_SERVICE_CA_FILE"}) {
        unsetenv(name);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    Terminal service(blocks[0], root, {});
    ASSERT_TRUE(service.started());
    // The build step only finds its targets up to date, but on a loaded machine that takes a while.
    std::optional<std::string> line;
    do {
        line = service.readLine(300s);
    } while (line && !line->starts_with("serving "));
    ASSERT_TRUE(line.has_value()) << "the service never said where it serves:\n" << service.seen();
    EXPECT_EQ(*line, "serving https://127.0.0.1:" + port + "/v1/api");

    const morvanta::platform::User paths(kContainer, "", morvanta::platform::User::kEditorFlags);
    const std::vector<std::string> verified = {
        paths.film_lut_file("local-film-100", false) + ".md5",
        paths.film_lut_file("local-film-400", false) + ".md5",
        paths.print_lut_file("local-print", false) + ".md5"};
    const fs::path updaterLog = root / "updater.log";
    Terminal updater(blocks[1], root, updaterLog);
    ASSERT_TRUE(updater.started());
    bool all = false;
    for (const auto deadline = Clock::now() + 120s; !all && Clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
        all = true;
        for (const std::string& sidecar : verified) {
            all = all && fs::exists(sidecar);
        }
        if (updater.wait(0ms)) {
            break;
        }
    }
    // Its window waits for a button; this closes it as the window manager would end it.
    updater.signal(SIGTERM);
    updater.wait(20s);
    EXPECT_TRUE(all) << "the films and print medium were not all verified:\n" << textOf(updaterLog);

    // Ctrl-C ends the service, and with it the first terminal's commands, cleanly.
    service.signal(SIGINT);
    const std::optional<int> status = service.wait(20s);
    ASSERT_TRUE(status.has_value()) << "the service outlived Ctrl-C";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << service.seen();

    // What run.sh looks for before it falls back to the demo looks, and what the editor lists.
    EXPECT_TRUE(fs::exists(root / "home" / ".local" / "share" / "morvanta" / kContainer /
                           "film_profiles_1_4.db"));
    int argc = 1;
    char name[] = "readme_recipe_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    morvanta::platform::CoreAssetsManager editor(kContainer);
    editor.reload();
    EXPECT_TRUE(listsFilm(editor, "local-film-100"));
    EXPECT_TRUE(listsFilm(editor, "local-film-400"));
    fs::remove_all(root);
}

} // namespace
