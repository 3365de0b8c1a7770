// The package file a profile reference names, for the profile caches: empty when the reference
// names no file (an empty local path would otherwise name the storage folder itself) or a file
// outside its storage folder, whatever a document put into it.
#pragma once

#include "core/states/profile_ref.h"
#include "platform/container_path.h"

#include <string>

namespace morvanta {

inline std::string profile_package_path(const states::ProfileRef& reference) {
    if (reference.local_path.empty() || reference.storage_dir_path.empty()) {
        return {};
    }
    const expected<std::string> path =
        platform::resolve_container_path(reference.storage_dir_path, reference.local_path);
    return path ? *path : std::string();
}

} // namespace morvanta
