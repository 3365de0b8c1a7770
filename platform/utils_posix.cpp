// The POSIX side of the utilities: the C library's clock, access test and process probe.
#include "platform/utils.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>

namespace morvanta::utils {

std::int64_t now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm broken_down{};
    if (gmtime_r(&now, &broken_down) != nullptr) {
        broken_down.tm_isdst = 0;
        const std::time_t stamp = std::mktime(&broken_down);
        if (stamp != static_cast<std::time_t>(-1)) {
            return static_cast<std::int64_t>(stamp);
        }
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Error check_access(const std::string& path, int mode) {
    // A NUL inside the text would have access(2) test a shorter path than the caller named.
    if (path.find('\0') == std::string::npos && ::access(path.c_str(), mode) == 0) {
        return {};
    }
    return Error(ErrorCode::file_access_failed,
                 format_error_text("File %s could not be found or has no certain permissions",
                                   path.c_str()));
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    struct stat info {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                         info.st_mtim.tv_nsec};
}

bool process_exists(std::int64_t pid) {
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    // Another user's process cannot be signalled but exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace morvanta::utils
