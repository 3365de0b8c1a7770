/*
 * Each lock is a function-local static, constructed thread-safely on first call.
 */
#include "gpu/opencl/locks.h"

namespace morvanta::opencl {

std::mutex& dispatch_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& build_mutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace morvanta::opencl
