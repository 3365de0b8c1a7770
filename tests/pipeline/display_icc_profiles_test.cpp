/*
 * Runs enumerateDisplayIccProfiles against a scripted list of monitors and checks the returned
 * profiles and the log. The fake source puts each screen's index into the device name and reads it
 * back when asked for a size or for bytes. What gets logged depends on the displays seen by the
 * call before, so the order of calls matters, and each call gets its own log capture.
 */
#include "pipeline/display_icc_profiles.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using morvanta::platform::DisplayIccSource;
using morvanta::test::countOf;
using morvanta::test::LogCapture;

// Monitors with a profile of a given size each (none: no profile assigned); reads fail on request.
class FakeSource final : public DisplayIccSource {
public:
    // An absent size and a size of 0 are different cases: the first is logged as no profile
    // assigned, the second as an invalid file size.
    struct Screen {
        std::string name;
        std::optional<std::uint64_t> size;
        bool readFails = false;
    };
    explicit FakeSource(std::vector<Screen> screens)
        : m_screens(std::move(screens)) {}

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> result;
        for (std::size_t i = 0; i < m_screens.size(); ++i) {
            // The number after the last underscore is what screen() looks up, so the suffix must
            // stay the index.
            result.push_back({m_screens[i].name, "_ICC_PROFILE_" + std::to_string(i)});
        }
        return result;
    }
    std::optional<std::uint64_t> profileSize(const Monitor& monitor) override {
        return screen(monitor).size;
    }
    bool readProfile(const Monitor& monitor, std::uint64_t size,
                     std::vector<unsigned char>& bytes) override {
        if (screen(monitor).readFails) {
            return false;
        }
        bytes.assign(size, 0x5a);
        return true;
    }

private:
    // For "_ICC_PROFILE_1" the text after the last underscore is "1", which selects m_screens[1];
    // at() throws if the index is out of range.
    const Screen& screen(const Monitor& monitor) const {
        return m_screens.at(std::stoul(monitor.device.substr(monitor.device.rfind('_') + 1)));
    }
    std::vector<Screen> m_screens;
};

// Sizes from 1 to 19,999,999 bytes count as valid, so 0 and 20,000,000 are the nearest refused
// values. A monitor that is refused or unreadable is left out without stopping the others.
TEST(DisplayIccProfiles, EachMonitorWithAReadableProfileGivesOneElement) {
    const struct {
        const char* name;
        std::vector<FakeSource::Screen> screens;
        std::vector<std::string> expected;
        std::vector<std::string> logged;
    } cases[] = {
        {"only the second has a profile",
         {{"DP-1", std::nullopt}, {"HDMI-1", 3000}},
         {"HDMI-1"},
         {"No ICC profile assigned to display: DP-1", "Found display ICC profile for: HDMI-1",
          "Enumerating display: DP-1 device: _ICC_PROFILE_0"}},
        {"sizes at the limits",
         {{"zero", 0}, {"too large", 20'000'000}, {"largest", 19'999'999}},
         {"largest"},
         {"Invalid ICC profile file size for display: zero",
          "Invalid ICC profile file size for display: too large"}},
        {"a nameless monitor is named by its place", {{"", 128}}, {"_ICC_PROFILE_0"}, {}},
        {"a failed read",
         {{"DP-2", 128, true}},
         {},
         {"Failed to read ICC profile file for display: DP-2", "No display ICC profiles found"}},
        {"no monitors", {}, {}, {"No display ICC profiles found"}},
    };
    for (const auto& c : cases) {
        FakeSource source(c.screens);
        LogCapture capture;
        const auto profiles = enumerateDisplayIccProfiles(source);
        const std::string log = capture.take();
        std::vector<std::string> names;
        for (const auto& profile : profiles) {
            names.push_back(profile.name);
            EXPECT_FALSE(profile.iccData.empty());
        }
        EXPECT_EQ(names, c.expected) << c.name;
        // Only the listed lines are checked, each for exactly one appearance; other output is
        // allowed.
        for (const auto& line : c.logged) {
            EXPECT_EQ(countOf(log, line), 1) << c.name << ": " << line << "\n" << log;
        }
    }
}

TEST(DisplayIccProfiles, TheSameDisplaysAreLoggedOnceUntilTheyChange) {
    FakeSource none({});
    FakeSource one({{"DP-1", 128}});
    // Each number is how often the line must appear in that call. Going from one display to none
    // logs again, two repeats stay silent, and the return to DP-1 logs although it was logged
    // before: only the previous call counts.
    const std::pair<FakeSource*, int> calls[] = {{&one, 1},  {&none, 1}, {&none, 0},
                                                 {&none, 0}, {&one, 1},  {&one, 0}};
    for (const auto& [source, times] : calls) {
        LogCapture capture;
        enumerateDisplayIccProfiles(*source);
        const std::string log = capture.take();
        // The sources are told apart by address, as the table holds pointers to these two objects.
        const char* line = source == &none ? "No display ICC profiles found"
                                           : "Found display ICC profile for: DP-1";
        EXPECT_EQ(countOf(log, line), times) << log;
    }
}

// Uses the largest accepted size, so a read cut short at some smaller buffer would show in the
// byte count.
TEST(DisplayIccProfiles, ReadsTheWholeProfile) {
    FakeSource source({{"DP-1", 19'999'999}});
    const auto profiles = enumerateDisplayIccProfiles(source);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].iccData.size(), 19'999'999u);
}

} // namespace
