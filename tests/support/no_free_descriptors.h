// While it lives, the process can open no more files, as one that ran out of descriptors: the
// next open fails whoever runs the test (permissions do not bind root).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace morvanta::test {

class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // The lowest free descriptor: every one below it is taken.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_saved{};
};

} // namespace morvanta::test
