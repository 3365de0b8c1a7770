// Replacing a user's file so that a failed write, a kill or a power cut leaves the old file or
// the whole new one, and what identifies a file on disk, so a writer can tell that the file it
// read was changed, replaced or removed since. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta::utils {

// One version of one file: another file, or the same file rewritten, has another identity.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a writer checks before it replaces a file.
struct FileStatus {
    FileIdentity identity;
    std::uint64_t links = 1;    // names the file has; the others keep the old file on a replace
    bool owner_writable = true; // the owner's write bit
};

// The regular file a path names, through symbolic links; empty when there is none.
std::optional<FileStatus> file_status(const std::string& path);

// The file a path names once its symbolic links are followed; the path itself when it is no
// link. Empty when a link leads nowhere.
std::optional<std::string> resolve_links(const std::string& path);

enum class SafeReplaceStep { none, open, write, rename };

// Where a safe replace stopped, the system's reason and its error number; `step` is `none` when
// it succeeded.
struct SafeReplaceResult {
    SafeReplaceStep step = SafeReplaceStep::none;
    std::string reason;
    int error = 0;
    explicit operator bool() const { return step == SafeReplaceStep::none; }
};

// Why a file could not be written, in words for the user ("there is no space left on the
// disk"), from the system's error number; empty for 0.
std::string write_failure_cause(int error);

// Writes `bytes` over the file `target` names (through its symbolic links, so a link keeps
// pointing at the new file). The bytes go to a new file of an unpredictable name beside it,
// created exclusively and never through a link ("<name>.tmp-<pid>-<random>"), with the old
// file's permission bits and, where the process may set them, its owner and group; a new file
// gets 0666 less the umask. The temporary is flushed to the disk before it is renamed over the
// target and the folder after, so a power cut cannot leave an empty file. On failure the target
// is as it was and no temporary is left.
SafeReplaceResult replace_file_safely(const std::string& target, std::string_view bytes);

} // namespace morvanta::utils
