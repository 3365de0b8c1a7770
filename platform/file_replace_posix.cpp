// The POSIX side of the safe replace: an exclusive temporary of a random name, fsync of the file
// and of its folder, and the old file's mode and owner carried over.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace morvanta::utils {

namespace {

std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// 64 bits from the kernel's random source: a name another user cannot guess and plant first.
// Without it the name is still unique (the exclusive create refuses any file already there).
std::string randomSuffix() {
    std::uint64_t value = 0;
    if (::getentropy(&value, sizeof value) != 0) {
        static std::atomic<std::uint64_t> counter = 0;
        value = static_cast<std::uint64_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (++counter << 48);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = kDigits[(value >> (4 * i)) & 0xF];
    }
    return text;
}

bool validPath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

// A folder whose fsync fails still holds the renamed file; only its durability is unknown, and a
// lost rename brings back the old file, never an empty one.
void syncFolder(const std::string& file) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string write_failure_cause(int error) {
    switch (error) {
    case 0:
        return {};
    case ENOSPC:
    case EDQUOT:
        return "there is no space left on the disk";
    case EFBIG:
        return "the file is larger than the disk or the user's limit allows";
    case EACCES:
    case EPERM:
        return "there is no permission to write in its folder";
    case ENOENT:
    case ENOTDIR:
        return "its folder was deleted or moved";
    case EROFS:
        return "the disk is read-only";
    default:
        return "the system reported: " + systemReason(error);
    }
}

std::optional<FileStatus> file_status(const std::string& path) {
    struct stat info {};
    if (!validPath(path) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    FileStatus status;
    status.identity = {
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    status.owner_writable = (info.st_mode & S_IWUSR) != 0;
    return status;
}

std::optional<std::string> resolve_links(const std::string& path) {
    struct stat info {};
    if (!validPath(path) || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

SafeReplaceResult replace_file_safely(const std::string& target, std::string_view bytes) {
    if (!validPath(target)) {
        return {SafeReplaceStep::open, "the path is not valid", EINVAL};
    }
    const std::optional<std::string> resolved = resolve_links(target);
    if (!resolved) {
        return {SafeReplaceStep::open, "it is a link to a file that does not exist", ENOENT};
    }
    const std::string& destination = *resolved;
    struct stat old {};
    const bool replacing = ::stat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    std::string temporary;
    int fd = -1;
    // O_EXCL with O_NOFOLLOW: a file or link planted at the name is never opened.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = destination + ".tmp-" + std::to_string(::getpid()) + "-" + randomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    replacing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        return {SafeReplaceStep::open, systemReason(error), error};
    }
    const auto abandon = [&](SafeReplaceStep step, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return SafeReplaceResult{step, systemReason(error), error};
    };
    if (replacing) {
        // The mode first, while the file is still the process's own. The set-id bits are not
        // carried over.
        if (::fchmod(fd, old.st_mode & 0777) != 0) {
            return abandon(SafeReplaceStep::write, errno);
        }
        // Another user's file keeps its owner where the process may give it; the group alone
        // is often allowed where the owner is not.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(SafeReplaceStep::write, errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return {SafeReplaceStep::write, systemReason(error), error};
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return {SafeReplaceStep::rename, systemReason(error), error};
    }
    syncFolder(destination);
    return {};
}

} // namespace morvanta::utils
