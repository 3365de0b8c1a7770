// While it lives, the process can open no more files, as one that ran out of descriptors: the
// next open fails whoever runs the test (permissions do not bind root). The limit is zero, not
// the lowest free descriptor, so that one another thread closes meanwhile cannot be reused.
#pragma once

#include <sys/resource.h>

namespace morvanta::test {

class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_saved{};
};

} // namespace morvanta::test
