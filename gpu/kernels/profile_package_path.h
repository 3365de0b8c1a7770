// The package file a profile reference names, for the profile caches: empty when the reference
// names no file (an empty local path would otherwise name the storage folder itself).
#pragma once

#include "core/states/profile_ref.h"

#include <string>

namespace morvanta {

inline std::string profile_package_path(const states::ProfileRef& reference) {
    return reference.local_path.empty() ? std::string() : reference.full_path();
}

} // namespace morvanta
