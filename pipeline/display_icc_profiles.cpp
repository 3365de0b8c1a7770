/*
 * Collects the ICC profiles of the monitors a source reports, along with log lines on how each one
 * fared. A monitor that fails the size check or the read is left out and the rest still go on, so
 * the result may be shorter than the monitor list, or empty.
 */
#include "pipeline/display_icc_profiles.h"

#include "app/logger.h"

#include <mutex>
#include <utility>

namespace {

constexpr const char* kTag = "[ICC]";

struct Line {
    // Kept in a static between calls, so it has to point to a string literal.
    const char* level;
    std::string text;
    bool operator==(const Line&) const = default;
};

// The displays are enumerated for every render: their account goes to the log only when it
// differs from the last one.
void logWhenChanged(std::vector<Line> lines) {
    static std::mutex lock;
    static std::vector<Line> previous;
    {
        const std::lock_guard guard(lock);
        if (lines == previous) {
            return;
        }
        // Copied, not moved, because the lines are still written below, after the lock is
        // released.
        previous = lines;
    }
    Logger& log = Logger::instance();
    for (const Line& line : lines) {
        log.log(line.level, kTag, line.text);
    }
}

} // namespace

std::vector<DisplayIccProfile>
enumerateDisplayIccProfiles(morvanta::platform::DisplayIccSource& source) {
    std::vector<DisplayIccProfile> result;
    std::vector<Line> lines;
    for (const auto& monitor : source.monitors()) {
        const std::string name = monitor.name.empty() ? monitor.device : monitor.name;
        lines.push_back({"INFO", "Enumerating display: " + name + " device: " + monitor.device});
        const auto size = source.profileSize(monitor);
        if (!size) {
            lines.push_back({"WARNING", "No ICC profile assigned to display: " + name});
            continue;
        }
        // Checked before the read, so readProfile() is never asked for nothing or for the limit
        // and beyond.
        if (*size == 0 || *size >= kMaxDisplayIccProfileSize) {
            lines.push_back({"*ERROR*", "Invalid ICC profile file size for display: " + name});
            continue;
        }
        DisplayIccProfile profile{name, {}};
        // A read of another length counts as failed too: 3000 bytes where 3144 were announced drop
        // the profile.
        if (!source.readProfile(monitor, *size, profile.iccData) ||
            profile.iccData.size() != *size) {
            lines.push_back({"*ERROR*", "Failed to read ICC profile file for display: " + name});
            continue;
        }
        result.push_back(std::move(profile));
        lines.push_back({"INFO", "Found display ICC profile for: " + name});
    }
    if (result.empty()) {
        lines.push_back({"WARNING", "No display ICC profiles found"});
    }
    logWhenChanged(std::move(lines));
    return result;
}

std::vector<DisplayIccProfile> enumerateDisplayIccProfiles() {
    const auto source = morvanta::platform::makeDisplayIccSource();
    return enumerateDisplayIccProfiles(*source);
}
