// The X11 source against a real X server (Xvfb) started for the test.
#include "platform/display_icc_source.h"
#include "tests/platform/xvfb_server.h"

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
using morvanta::testing::XServer;

// Stores the bytes as 8-bit items on the root window, in place of what the property held. XSync
// waits until the server has handled the request, so a source that is made afterwards finds the
// new value.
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
    // makeDisplayIccSource() takes no display, so the environment is what leads it to this server.
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(display, nullptr);

    {
        // No property is set yet: the monitor is still listed, and its size is nullopt rather than
        // zero.
        auto source = makeDisplayIccSource();
        const auto monitors = source->monitors();
        ASSERT_EQ(monitors.size(), 1u);
        EXPECT_FALSE(monitors[0].name.empty());
        EXPECT_EQ(monitors[0].device, "_ICC_PROFILE");
        EXPECT_EQ(source->profileSize(monitors[0]), std::nullopt);
    }

    // 70001 is 4 * 17500 + 1, so the profile does not end on a boundary of the four-byte units in
    // which Xlib reads properties. The pattern starts with a zero byte, so code that took the data
    // for a C string would stop at once.
    std::string profile(70001, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i) {
        profile[i] = static_cast<char>(i * 7);
    }
    setProperty(display, "_ICC_PROFILE", profile);
    // A neighbouring property with other content shows up a read under the wrong name.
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

    // With the property gone, a new source must answer as in the first block.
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
