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

// One of `count` locks `<prefix>0` ... `<prefix><count - 1>`, held for the lock's life: at most
// `count` holders at once across every process of the machine. Waits, looking again every 50 ms,
// while all are held. Where the files cannot be opened nothing is held and `held()` says so.
class FileLockSlot {
public:
    FileLockSlot(const std::string& prefix, int count);
    ~FileLockSlot();
    FileLockSlot(const FileLockSlot&) = delete;
    FileLockSlot& operator=(const FileLockSlot&) = delete;

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace morvanta::utils
