// The X11 source against a real X server (Xvfb) started for the test.
#include "platform/display_icc_source.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using morvanta::platform::makeDisplayIccSource;

// Xvfb on a display number it picks itself (-displayfd), ended with the fixture.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        // No reset when a client leaves: a reset writes the display number again, and the
        // server dies when that write fails.
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                              "320x240x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[16]{};
        const ssize_t got = m_pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        m_reader = fds[0];
        if (got > 0) {
            m_display = ":" + std::string(number, number + got - (number[got - 1] == '\n'));
        }
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader >= 0) {
            close(m_reader);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    // Kept open while the server runs, so that a later write of the number never meets a
    // closed pipe.
    int m_reader = -1;
    std::string m_display;
};

void setProperty(Display* display, const char* name, const std::string& bytes) {
    const Atom atom = XInternAtom(display, name, False);
    XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    XSync(display, False);
}

TEST(DisplayIccSource, ReadsTheRootWindowProfileOfEachMonitor) {
    const XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);

    {
        auto source = makeDisplayIccSource();
        const auto monitors = source->monitors();
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_FALSE(monitors[0].name.empty());
        EXPECT_EQ(monitors[0].device, "_ICC_PROFILE");
        EXPECT_EQ(source->profileSize(monitors[0]), std::nullopt);
    }

    std::string profile(70001, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i) {
        profile[i] = static_cast<char>(i * 7);
    }
    setProperty(display, "_ICC_PROFILE", profile);
    setProperty(display, "_ICC_PROFILE_1", "not this monitor's");
    {
        auto source = makeDisplayIccSource();
        const auto monitor = source->monitors().at(0);
        ASSERT_EQ(source->profileSize(monitor), profile.size());
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(source->readProfile(monitor, profile.size(), bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), profile);
        // A size that no longer holds (the property changed meanwhile) is a failed read.
        EXPECT_FALSE(source->readProfile(monitor, profile.size() - 1, bytes));
    }

    XDeleteProperty(display, DefaultRootWindow(display),
                    XInternAtom(display, "_ICC_PROFILE", False));
    XSync(display, False);
    {
        auto source = makeDisplayIccSource();
        EXPECT_EQ(source->profileSize(source->monitors().at(0)), std::nullopt);
    }
    XCloseDisplay(display);
}

TEST(DisplayIccSource, WithoutADisplayServerThereAreNoMonitors) {
    setenv("DISPLAY", ":9999", 1);
    EXPECT_TRUE(makeDisplayIccSource()->monitors().empty());
}

} // namespace
