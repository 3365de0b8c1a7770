// The installation's settings of the updater: the profile service's endpoint (the
// "error_string" environment variable replaces it for a run), the service key that identifies
// the client, the client name, and the authority the service's certificate must chain to.
#pragma once

#include "updater/app/fetcher_state.h"

#include <string>

namespace morvanta::updater {

inline constexpr const char* kServiceUrl = "https://profiles.morvanta.example/v1/api";
inline constexpr const char* kClientName = "StockUpdater";
// MORVANTA_SERVICE_CA_FILE, when set and not empty, names the only authority the service's
// certificate may chain to (the local profile service's); the system's otherwise.
inline constexpr const char* kCaFileVariable = "MORVANTA_SERVICE_CA_FILE";
inline constexpr const char* kSiteAddress = "https://www.morvanta.example/";

platform::fetcher::ServiceSettings service_settings();

// The container's preference that replaces the built-in service key.
inline constexpr const char* kServiceKeyPreference = "profile service key";
// The key stored under kServiceKeyPreference in the container's preferences when it is a text
// that is not empty, else `built_in`.
std::string service_key(const std::string& container_id, const std::string& built_in);

} // namespace morvanta::updater
