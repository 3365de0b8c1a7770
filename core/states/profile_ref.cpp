/*
 * Builds a profile's file path for the running platform and updates the id together with its hash.
 */
#include "core/states/profile_ref.h"

#include <algorithm>
#include <filesystem>

namespace morvanta::states {

std::string ProfileRef::full_path() const {
    std::string relative = local_path;
    if constexpr (std::filesystem::path::preferred_separator != '\\') {
        std::replace(relative.begin(), relative.end(), '\\',
                     static_cast<char>(std::filesystem::path::preferred_separator));
    }
    // No separator is added here: "/p/" and "a\b" give "/p/a/b" where the native separator is a
    // slash.
    return storage_dir_path + relative;
}

void ProfileRef::set_profile(const std::string& profile_id, const std::string& path) {
    id = profile_id;
    id_hash = fnv1a_64(profile_id);
    local_path = path;
}

} // namespace morvanta::states
