#include "pipeline/display_icc_profiles.h"

#include "app/logger.h"

namespace {

constexpr const char* kTag = "[ICC]";

} // namespace

std::vector<DisplayIccProfile>
enumerateDisplayIccProfiles(morvanta::platform::DisplayIccSource& source) {
    std::vector<DisplayIccProfile> result;
    Logger& log = Logger::instance();
    for (const auto& monitor : source.monitors()) {
        const std::string name = monitor.name.empty() ? monitor.device : monitor.name;
        log.log("INFO", kTag, "Enumerating display:", name, "device:", monitor.device);
        const auto size = source.profileSize(monitor);
        if (!size) {
            log.log("WARNING", kTag, "No ICC profile assigned to display:", name);
            continue;
        }
        if (*size == 0 || *size >= kMaxDisplayIccProfileSize) {
            log.log("*ERROR*", kTag, "Invalid ICC profile file size for display:", name);
            continue;
        }
        DisplayIccProfile profile{name, {}};
        if (!source.readProfile(monitor, *size, profile.iccData) ||
            profile.iccData.size() != *size) {
            log.log("*ERROR*", kTag, "Failed to read ICC profile file for display:", name);
            continue;
        }
        result.push_back(std::move(profile));
        log.log("INFO", kTag, "Found display ICC profile for:", name);
    }
    if (result.empty()) {
        log.log("WARNING", kTag, "No display ICC profiles found");
    }
    return result;
}

std::vector<DisplayIccProfile> enumerateDisplayIccProfiles() {
    const auto source = morvanta::platform::makeDisplayIccSource();
    return enumerateDisplayIccProfiles(*source);
}
