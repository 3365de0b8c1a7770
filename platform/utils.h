// Small utilities shared by the editor and the updater: time stamps, path texts, file access
// and directory creation reported as Error, the slider range mapping, Base64 decoding and the
// path of the user library's diagnostic log.
#pragma once

#include "core/states/error.h"
#include "core/states/remap.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::utils {

// The UTC wall-clock reading taken as local standard time: the current time minus the local
// zone's standard offset from UTC. Preset files store this stamp.
std::int64_t now_utc();

// The text after the last separator: the backslash, and on this system also the native '/'.
std::string file_name(std::string_view path);

// The text before the last "."; the whole text when it has none.
std::string file_stem(std::string_view name);

// access(2) with the mode (0 existence, 2 write, 4 read, 6 both). Code 605 when it fails.
Error check_access(const std::string& path, int mode);

// The directory and every missing parent; an existing directory is a success. Code 400 with the
// system's text when it fails; parents made before the failure stay.
Error create_directories(const std::string& path);

// What identifies one version of a file: a file replaced on disk has another stamp.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
    auto operator<=>(const FileStamp&) const = default;
};

// The stamp of a regular file; empty when the path names none.
std::optional<FileStamp> file_stamp(const std::string& path);

// Where a replacing write stopped; `none` when the target holds the new bytes.
enum class ReplaceFailure { none, open, write, rename };

// Writes `bytes` to `temporary` (a file beside `target`) and renames it over `target`, so a
// reader never sees half a file. On any failure the target is as it was and no temporary is left.
ReplaceFailure replace_file(const std::string& target, const std::string& temporary,
                            std::string_view bytes);

// Whether a process of that id is running (another user's counts). Ids below 1 never are.
bool process_exists(std::int64_t pid);

} // namespace morvanta::utils

namespace morvanta {

// Standard alphabet. Characters outside it (padding, blanks, line breaks) are skipped, a final
// group of 2 or 3 characters yields 1 or 2 bytes, a final single character nothing.
void base64_decode(std::string_view input, std::vector<std::uint8_t>& output);

// MORVANTA_LOGFILE when set and not empty, else "MorvantaPluginLog.txt" in the temporary
// folder. Runs once during static initialisation; log_file_path() gives the result.
void init_log_file_path();
const std::string& log_file_path();

} // namespace morvanta
