// Paths inside the user container. Stored data names files relative to the container folder;
// these functions turn such a name into a path and refuse any that would leave the container.
#pragma once

#include "core/states/expected.h"

#include <string>
#include <string_view>

namespace morvanta::platform {

// The container folder followed directly by `local_path` (stored form "\LUTs\film\x.mlut"),
// backslashes made native. 605 when the result does not lie inside the container folder: an
// empty name, "..", or a name without its leading separator ("LUTs\..." would name a sibling).
expected<std::string> resolve_container_path(const std::string& container_dir,
                                             std::string_view local_path);

// True when `path`, lexically normalised, lies below `container_dir` (not the folder itself).
// Symbolic links are not followed: the container is the user's own folder.
bool is_inside_container(const std::string& container_dir, const std::string& path);

} // namespace morvanta::platform
