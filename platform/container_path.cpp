/*
 * Checks by text alone that a stored name leads to a path below the container folder.
 * resolve_container_path joins the two strings, and is_inside_container normalises both paths and
 * compares them element by element. Nothing here touches the disk.
 */
#include "platform/container_path.h"

#include <algorithm>
#include <filesystem>

namespace morvanta::platform {

namespace fs = std::filesystem;

namespace {

// Normal form without the empty last element that a trailing separator leaves.
fs::path normalised(const std::string& text) {
    fs::path path = fs::path(text).lexically_normal();
    if (!path.empty() && !path.has_filename() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

} // namespace

bool is_inside_container(const std::string& container_dir, const std::string& path) {
    if (container_dir.empty()) {
        return false;
    }
    const fs::path folder = normalised(container_dir);
    const fs::path candidate = normalised(path);
    // Whole elements are compared, so "/data/box2/x" is not inside "/data/box": "box2" differs
    // from "box" before the folder's elements are used up.
    auto [folder_end, candidate_at] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    return folder_end == folder.end() && candidate_at != candidate.end();
}

expected<std::string> resolve_container_path(const std::string& container_dir,
                                             std::string_view local_path) {
    std::string relative(local_path);
    if constexpr (fs::path::preferred_separator != '\\') {
        std::replace(relative.begin(), relative.end(), '\\',
                     static_cast<char>(fs::path::preferred_separator));
    }
    std::string path = container_dir + relative;
    // File functions that take a C string stop at the first null character, so a name holding one
    // could be checked as one path and opened as another.
    if (relative.find('\0') != std::string::npos || !is_inside_container(container_dir, path)) {
        return unexpected(
            Error(ErrorCode::file_access_failed,
                  format_error_text("Profile path %s lies outside the container %s",
                                    std::string(local_path).c_str(), container_dir.c_str())));
    }
    return path;
}

} // namespace morvanta::platform
