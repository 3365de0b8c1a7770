// The bundle path of an update run (request kind 11): the account sign-in, the download and
// installation of the whole profile bundle, then the verification requests of the three kinds.
// Its steps are members of platform::fetcher::state, defined in bundle_path.cpp; this header
// only names what the path writes and reads.
#pragma once

namespace morvanta::updater {

// The preference that holds the account service's base address, and the one whose value 2 makes
// the next run take the bundle path; it is written only after a bundle was installed.
inline constexpr const char* kAccountUrlKey = "__REST_URL__";
inline constexpr const char* kActivationModeKey = "__ACTIVATION_MODE__";
inline constexpr int kBundleMode = 2;
inline constexpr const char* kBundleName = "/raw_profiles.mvsbundle";

} // namespace morvanta::updater
