// flock, not fcntl: an fcntl lock belongs to the process, so a second thread would pass it and
// its close would release the first thread's.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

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

} // namespace morvanta::utils
