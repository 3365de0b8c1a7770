// The editor's version and title; the number is what the update feed is compared with.
#pragma once

#include <string>

inline constexpr int kVersionMajor = 3;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionPatch = 0;

// "3.0.0".
std::string appVersion();
// appVersion() and the (empty) suffix.
std::string appVersionString();
// major × 1000000 + minor × 1000 + patch.
constexpr int appVersionNumber() {
    return kVersionMajor * 1000000 + kVersionMinor * 1000 + kVersionPatch;
}
inline constexpr const char* appTitle = "Morvanta Photo";
