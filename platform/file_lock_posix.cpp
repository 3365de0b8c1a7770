// flock, not fcntl: an fcntl lock belongs to the process, so a second thread would pass it and
// its close would release the first thread's.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace morvanta::utils {

ExclusiveFileLock::ExclusiveFileLock(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        return;
    }
    int status = 0;
    while ((status = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (status != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (m_fd >= 0) {
        ::close(m_fd); // releases the lock
    }
}

FileLockSlot::FileLockSlot(const std::string& prefix, int count) {
    for (;;) {
        for (int slot = 0; slot < count; ++slot) {
            const std::string path = prefix + std::to_string(slot);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                return;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_fd = fd;
                return;
            }
            const bool busy = errno == EWOULDBLOCK || errno == EINTR;
            ::close(fd);
            if (!busy) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

FileLockSlot::~FileLockSlot() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace morvanta::utils
