/*
 * Gathers what the update managers are built with from constants, one environment variable and the
 * package key; the size limits not set here keep the defaults of ServiceSettings. A container's
 * own preference can replace the service key through service_key, which falls back to the key its
 * caller passes.
 */
#include "updater/app/updater_settings.h"

#include "gpu/kernels/profile_key.h"
#include "platform/user_holder.h"

#include <cstdlib>
#include <exception>

namespace morvanta::updater {

namespace {

// Identifies this client to the service; not a secret of the user.
constexpr const char* kServiceKey =
    "wc1XiaLrbTnF7Qg5NiHdE2qdE4ec9Rk2ARzGC7gDcEVCnR9zj5rEakCDC9cYphQ1jk3eQ1xdk1ac7gYRkQXsQDZWcYk3k";

} // namespace

platform::fetcher::ServiceSettings service_settings() {
    platform::fetcher::ServiceSettings settings;
    settings.url = kServiceUrl;
    settings.key_text = kServiceKey;
    settings.client_name = kClientName;
    // A variable that is set but empty counts as unset and leaves ca_file empty.
    if (const char* ca = std::getenv(kCaFileVariable); ca != nullptr && *ca != '\0') {
        settings.ca_file = ca;
    }
    settings.timeout_seconds = 60;
    settings.package_key = profile_key();
    return settings;
}

std::string service_key(const std::string& container_id, const std::string& built_in) {
    try {
        const platform::UserHolder holder(container_id, "",
                                          platform::UserHolder::kReadOnlyPreferences);
        const auto stored = holder.get(kServiceKeyPreference);
        // A stored value of another type, or an empty text, counts as no stored key.
        if (stored && stored->is_string() && !stored->get<std::string>().empty()) {
            return stored->get<std::string>();
        }
    } catch (const std::exception&) {
        // Unreadable preferences keep the built-in key; the sign-in reports the container.
    }
    return built_in;
}

} // namespace morvanta::updater
