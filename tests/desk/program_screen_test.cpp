// The editor program on a real X server (Xvfb): started on a generated picture over the demo
// data root, it opens the picture, its window is captured to a PNG, and Cancel (Escape) ends it
// with the picture byte for byte as it was.
#include "tests/platform/xvfb_server.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include "tests/platform/x11_windows.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using morvanta::testing::capture;
using morvanta::testing::findWindow;

void sendKey(Display* display, Window window, KeySym symbol) {
    for (int type : {KeyPress, KeyRelease}) {
        XKeyEvent event{};
        event.type = type;
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.keycode = XKeysymToKeycode(display, symbol);
        event.same_screen = True;
        event.time = CurrentTime;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    XFlush(display);
}

TEST(ProgramOnScreen, OpensThePictureAndCancelLeavesItUntouched) {
    const morvanta::testing::XServer server("1280x900x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";

    const fs::path root =
        fs::path(MORVANTA_TEST_DATA_ROOT) / ("screen-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy(MORVANTA_DEMO_DATA_ROOT, root, fs::copy_options::recursive);
    const fs::path settings = root / "morvanta" / "com.morvanta.film" / "morvanta_settings.json";
    fs::create_directories(settings.parent_path());
    fs::create_directory_symlink(fs::path(MORVANTA_TEST_DATA_ROOT) / "gpu_cache",
                                 settings.parent_path() / "gpu_cache");
    std::ofstream(settings) << R"({"morvanta preferences": {"cereal_class_version": 1, )"
                            << R"("system": {"cereal_class_version": 4, "enable log": true}}})";
    const fs::path picture = root / "picture.png";
    cv::Mat pixels(48, 64, CV_8UC3);
    cv::randu(pixels, 0, 255);
    ASSERT_TRUE(cv::imwrite(picture.string(), pixels));
    const std::string before = readFile(picture);

    const std::string display = "DISPLAY=" + server.display();
    const std::string dataRoot = "MORVANTA_USER_LOCAL=" + root.string();
    std::vector<std::string> variables = {display, dataRoot, "QT_QPA_PLATFORM=xcb"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("MORVANTA_USER_LOCAL=", 0) != 0 &&
            text.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            variables.push_back(text);
        }
    }
    std::vector<char*> env;
    for (std::string& text : variables) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);
    std::string program = MORVANTA_DESK_PROGRAM;
    std::string argument = picture.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);

    const fs::path log =
        root / "morvanta" / "com.morvanta.film" / "morvanta_logs" / "zoravuzaz_plugin.log";
    Display* x = XOpenDisplay(server.display().c_str());
    ASSERT_NE(x, nullptr);
    Window window = 0;
    // A sanitizer build on a loaded machine starts slowly, and a changed program is compiled and
    // warmed up before the window opens; only a failing run waits this long.
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline &&
           (readFile(log).find("Image initialization complete") == std::string::npos ||
            !(window = findWindow(x, DefaultRootWindow(x), "Morvanta Photo")))) {
        std::this_thread::sleep_for(50ms);
    }
    bool exited = false;
    int status = 0;
    if (window) {
        std::this_thread::sleep_for(500ms); // the first paint
        const fs::path shot = fs::path(MORVANTA_SCREENSHOT_DIR) / "program_window.png";
        fs::create_directories(shot.parent_path());
        EXPECT_TRUE(capture(x, window, shot.string()));
        EXPECT_GT(fs::file_size(shot), 0u);
        sendKey(x, window, XK_Escape);
        // Shut-down waits for the render under way, whose first kernels a loaded machine
        // compiles slowly.
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!exited && std::chrono::steady_clock::now() < end) {
            exited = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(50ms);
        }
    }
    XCloseDisplay(x);
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(window) << "no window, or the picture never opened:\n" << readFile(log);
    EXPECT_TRUE(exited) << "Cancel did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(picture), before);
    if (HasFailure()) {
        ADD_FAILURE() << readFile(log);
    }
    fs::remove_all(root);
}

} // namespace
