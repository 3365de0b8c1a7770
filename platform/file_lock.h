// An exclusive lock on a file, held for the lock's life, that other processes and other threads
// of this one wait for alike (each lock opens the file anew). For work that must not run twice at
// once on one machine, such as a driver's cold build of a program.
#pragma once

#include <string>

namespace morvanta::utils {

class ExclusiveFileLock {
public:
    // Waits until the lock on `path` (created owner-only if missing) is free. Where the file
    // cannot be opened (a folder that is not writable) nothing is held and `held()` says so.
    explicit ExclusiveFileLock(const std::string& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace morvanta::utils
