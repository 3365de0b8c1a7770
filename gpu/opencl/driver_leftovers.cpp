/*
 * Works out the cache folder from the environment and, as a separate step, clears stale empty
 * files from a folder the caller passes in. File system errors come back as codes: an entry that
 * cannot be examined is skipped, while an error of the walk itself ends it and the count so far is
 * returned.
 */
#include "gpu/opencl/driver_leftovers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace morvanta::opencl {

namespace {

// A variable set to something: an empty one names no folder.
const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// mkstemp's name for the driver's pattern: the prefix, then six letters or digits.
bool leftover_name(std::string_view name) {
    constexpr std::string_view kPrefix = "tempfile_";
    constexpr std::size_t kTail = 6;
    // The length, 9 + 6 = 15, is tested first, so stepping past the prefix stays inside even a
    // shorter name.
    return name.size() == kPrefix.size() + kTail && name.starts_with(kPrefix) &&
           std::all_of(name.begin() + kPrefix.size(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

} // namespace

fs::path driver_cache_folder() {
    if (const char* folder = set_variable("POCL_CACHE_DIR")) {
        return folder;
    }
    if (const char* cache = set_variable("XDG_CACHE_HOME")) {
        return fs::path(cache) / "pocl" / "kcache";
    }
    if (const char* home = set_variable("HOME")) {
        return fs::path(home) / ".cache" / "pocl" / "kcache";
    }
    return "/tmp/pocl/kcache";
}

std::size_t remove_driver_leftovers(const fs::path& folder, fs::file_time_type before) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
        const fs::directory_entry& entry = *at;
        // Kept apart from `error`, which the loop tests: one bad file must not end the walk.
        std::error_code failed;
        if (!leftover_name(entry.path().filename().native()) ||
            entry.symlink_status(failed).type() != fs::file_type::regular) {
            continue;
        }
        const std::uintmax_t size = entry.file_size(failed);
        if (failed || size != 0) {
            continue;
        }
        const fs::file_time_type written = entry.last_write_time(failed);
        if (failed || written >= before) {
            continue;
        }
        // False when another process removed the file first, so only deletions made here are
        // counted.
        if (fs::remove(entry.path(), failed)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace morvanta::opencl
