// StockUpdater on a real X server (Xvfb), started the way the editor starts it against the local
// profile service with its demo catalogue: the window shows the run, is captured to a PNG once
// the films and print media are verified, and closing it makes the editor's catalogue reload
// with the new film.
#include "platform/core_assets_manager.h"
#include "tests/platform/xvfb_server.h"
#include "tools/profile_service/profile_service.h"
#include "ui/base_dialog.h"
#include "ui/dialogs.h"
#include "ui/stock_updater_launch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include "tests/platform/x11_windows.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kContainer = "com.morvanta.desk.v1";

using morvanta::testing::capture;
using morvanta::testing::findWindow;

// What the title bar's close button sends.
void closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The running children of this process started from `program`.
std::vector<pid_t> childrenRunning(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path wanted = fs::canonical(program, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid …": the name may hold spaces, so read after its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && fs::canonical(entry.path() / "exe", error) == wanted) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

bool hasFilm(morvanta::platform::CoreAssetsManager& catalogue, const std::string& id) {
    for (const auto& [film, caption] : catalogue.get_films_of_type("All Films")) {
        if (film == id) {
            return true;
        }
    }
    return false;
}

// The updater as the editor launches it, its window served by the running event loop; the
// editor's catalogue is reloaded when it ends. True when it ended within 10 s.
bool launchFromTheEditor(QObject& app, morvanta::platform::CoreAssetsManager& editorCatalogue) {
    // Shared: a launch that ends after the wait gave up must not write into a gone frame.
    const auto finished = std::make_shared<bool>(false);
    runStockUpdater(MORVANTA_STOCK_UPDATER, kContainer, nullptr, &app,
                    [&editorCatalogue, finished] {
                        editorCatalogue.reload();
                        *finished = true;
                    });
    QElapsedTimer timer;
    timer.start();
    while (!*finished && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return *finished;
}

TEST(UpdaterOnScreen, TheEditorsLaunchBringsTheNewFilmIntoItsCatalogue) {
    const morvanta::testing::XServer server("1280x900x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

    const fs::path root =
        fs::temp_directory_path() / ("updater-screen-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(MORVANTA_DEMO_DATA_ROOT, root / "data", fs::copy_options::recursive);
    const fs::path catalogue = root / "catalogue";
    ASSERT_EQ(std::system((std::string("'") + MORVANTA_MAKE_PROFILE_CATALOGUE + "' '" +
                           catalogue.string() + "'")
                              .c_str()),
              0);
    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = catalogue.string();
    morvanta::tools::ProfileService service(options);
    service.start();
    service.write_authority((root / "ca.pem").string());

    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("MORVANTA_USER_LOCAL", (root / "data").c_str(), 1);
    unsetenv("MORVANTA_PROFILES_ROOT");
    setenv("error_string", service.rpc_url().c_str(), 1);
    setenv("MORVANTA_SERVICE_CA_FILE", (root / "ca.pem").c_str(), 1);

    int argc = 1;
    char name[] = "updater_screen_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    morvanta::platform::CoreAssetsManager editorCatalogue(kContainer);
    editorCatalogue.reload();
    ASSERT_FALSE(hasFilm(editorCatalogue, "local-film-100"));

    morvanta::platform::User paths(kContainer, "", morvanta::platform::User::kEditorFlags);
    const std::vector<std::string> verified = {
        paths.film_lut_file("local-film-100", false) + ".md5",
        paths.film_lut_file("local-film-400", false) + ".md5",
        paths.print_lut_file("local-print", false) + ".md5"};
    const fs::path shot = fs::path(MORVANTA_SCREENSHOT_DIR) / "stock_updater_window.png";
    fs::create_directories(shot.parent_path());
    fs::remove(shot);

    std::atomic<bool> sawWindow{false};
    std::atomic<bool> sawVerified{false};
    std::atomic<bool> closedByForce{false};
    std::thread watcher([&] {
        Display* x = XOpenDisplay(server.display().c_str());
        Window window = 0;
        const auto deadline = std::chrono::steady_clock::now() + 45s;
        while (!window && std::chrono::steady_clock::now() < deadline) {
            window = x ? findWindow(x, DefaultRootWindow(x), "Morvanta Profiles: ") : 0;
            std::this_thread::sleep_for(50ms);
        }
        if (window) {
            sawWindow = true;
            while (std::chrono::steady_clock::now() < deadline && !sawVerified) {
                bool all = true;
                for (const auto& sidecar : verified) {
                    all = all && fs::exists(sidecar);
                }
                sawVerified = all;
                std::this_thread::sleep_for(50ms);
            }
            // The last labels and the button fades.
            std::this_thread::sleep_for(1500ms);
            capture(x, window, shot.string());
            closeWindow(x, window);
            // A run that is stuck (an error box left open) must not hang the test.
            const auto grace = std::chrono::steady_clock::now() + 20s;
            while (!childrenRunning(MORVANTA_STOCK_UPDATER).empty() &&
                   std::chrono::steady_clock::now() < grace) {
                std::this_thread::sleep_for(50ms);
            }
        }
        // An updater that never shows its window, or outlives its closing, must not hang the
        // test either.
        for (const pid_t updater : childrenRunning(MORVANTA_STOCK_UPDATER)) {
            closedByForce = true;
            kill(updater, SIGKILL);
        }
        if (x) {
            XCloseDisplay(x);
        }
    });

    const bool finished = launchFromTheEditor(app, editorCatalogue);
    watcher.join();
    EXPECT_TRUE(sawWindow) << "the updater's window never appeared";
    EXPECT_TRUE(sawVerified) << "the films and print media were not all verified";
    EXPECT_TRUE(finished);
    EXPECT_FALSE(closedByForce) << "closing the window did not end the updater";
    EXPECT_TRUE(hasFilm(editorCatalogue, "local-film-100"));
    EXPECT_TRUE(hasFilm(editorCatalogue, "local-film-400"));
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0);
    // The demo's packages, named freely inside their folder, were verified where they lie.
    const fs::path demo =
        root / "data" / "morvanta" / kContainer / "LUTs" / "film" / "morvanta-demo-slide.mlut";
    EXPECT_TRUE(fs::exists(demo));
    EXPECT_TRUE(fs::exists(demo.string() + ".md5"));
    service.stop();
    fs::remove_all(root);
}

// Every file below `folder` with its size and modification time: what a run must leave alone.
std::map<std::string, std::string> filesOf(const fs::path& folder) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            seen[fs::relative(entry.path(), folder).string()] =
                std::to_string(entry.file_size()) + "@" +
                std::to_string(entry.last_write_time().time_since_epoch().count());
        }
    }
    return seen;
}

// The editor on a build's demo profiles (as run.sh starts it) launches the update: the profiles
// go to the user's data folder, which is made for them, the demo data is not touched, and the
// editor's catalogue reads the user's folder from then on.
TEST(UpdaterOnScreen, AnUpdateFromTheDemoProfilesGoesToTheUsersDataFolder) {
    const fs::path root =
        fs::temp_directory_path() / ("updater-demo-root-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path demo = root / "demo";
    fs::copy(MORVANTA_DEMO_DATA_ROOT, demo, fs::copy_options::recursive);
    const fs::path catalogue = root / "catalogue";
    ASSERT_EQ(std::system((std::string("'") + MORVANTA_MAKE_PROFILE_CATALOGUE + "' '" +
                           catalogue.string() + "'")
                              .c_str()),
              0);
    morvanta::tools::ProfileService::Options options;
    options.catalogue_dir = catalogue.string();
    morvanta::tools::ProfileService service(options);
    service.start();
    service.write_authority((root / "ca.pem").string());

    // No window to close on the offscreen platform: the run is ended as a close would end it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MORVANTA_USER_LOCAL", (root / "data").c_str(), 1);
    setenv("MORVANTA_PROFILES_ROOT", demo.c_str(), 1);
    setenv("error_string", service.rpc_url().c_str(), 1);
    setenv("MORVANTA_SERVICE_CA_FILE", (root / "ca.pem").c_str(), 1);

    int argc = 1;
    char name[] = "updater_screen_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    morvanta::platform::CoreAssetsManager editorCatalogue(kContainer);
    editorCatalogue.reload();
    ASSERT_EQ(editorCatalogue.container_dir(), (demo / "morvanta" / kContainer).string());
    ASSERT_FALSE(hasFilm(editorCatalogue, "local-film-100"));
    const auto demoBefore = filesOf(demo);

    const fs::path own = root / "data" / "morvanta" / kContainer;
    std::atomic<bool> sawVerified{false};
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 45s;
        while (std::chrono::steady_clock::now() < deadline && !sawVerified) {
            int sidecars = 0;
            std::error_code missing;
            for (fs::recursive_directory_iterator it(own / "LUTs", missing), end;
                 !missing && it != end; ++it) {
                sidecars += it->path().extension() == ".md5" ? 1 : 0;
            }
            sawVerified = sidecars >= 3;
            std::this_thread::sleep_for(50ms);
        }
        for (const pid_t updater : childrenRunning(MORVANTA_STOCK_UPDATER)) {
            kill(updater, sawVerified ? SIGTERM : SIGKILL);
        }
    });
    // The editor says that a run ended by a signal did not finish; the box is answered here.
    setDialogAnswerer([](BaseDialog&) { return true; });
    const bool finished = launchFromTheEditor(app, editorCatalogue);
    watcher.join();
    setDialogAnswerer({});
    EXPECT_TRUE(sawVerified) << "the films and print media were not all verified";
    EXPECT_TRUE(finished);
    EXPECT_EQ(filesOf(demo), demoBefore) << "the update wrote into the demo profiles";
    EXPECT_TRUE(fs::is_regular_file(own / "film_profiles_1_4.db"));
    EXPECT_EQ(editorCatalogue.container_dir(), own.string());
    EXPECT_TRUE(hasFilm(editorCatalogue, "local-film-100"));
    service.stop();
    unsetenv("MORVANTA_PROFILES_ROOT");
    fs::remove_all(root);
}

} // namespace
