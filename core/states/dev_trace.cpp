#include "core/states/dev_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace morvanta {

namespace {

struct Trace {
    std::mutex lock;
    DevTraceSink sink;
    // Read without the lock, so that tracing with no sink costs one load.
    std::atomic<bool> active{false};
};

Trace& trace() {
    static Trace instance;
    return instance;
}

} // namespace

DevTraceSink install_dev_trace_sink(DevTraceSink sink) {
    Trace& t = trace();
    std::scoped_lock guard(t.lock);
    std::swap(t.sink, sink);
    t.active = static_cast<bool>(t.sink);
    return sink;
}

void dev_trace(const char* format, ...) {
    Trace& t = trace();
    if (!t.active) {
        return;
    }
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::scoped_lock guard(t.lock);
    if (t.sink) {
        t.sink(buffer);
    }
}

} // namespace morvanta
