// The colour profiles assigned to the desktop's monitors, with the names the profile manager
// matches screens by. Runs on whichever thread loads the display profiles; keeps no state.
#pragma once

#include "platform/display_icc_source.h"

#include <cstdint>
#include <string>
#include <vector>

struct DisplayIccProfile {
    std::string name; // the screen's name; the place of its profile when the system gives none
    std::vector<unsigned char> iccData;
};

// Profiles must be above 0 and below this many bytes.
inline constexpr std::uint64_t kMaxDisplayIccProfileSize = 20'000'000;

// One element per monitor with a readable profile, in the system's order; never fails (each
// problem is logged and leaves its monitor out). The bytes are not checked as a profile here.
std::vector<DisplayIccProfile>
enumerateDisplayIccProfiles(morvanta::platform::DisplayIccSource& source);
// The same over the desktop of this system.
std::vector<DisplayIccProfile> enumerateDisplayIccProfiles();
