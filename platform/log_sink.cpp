#include "platform/log_sink.h"

#include <memory>
#include <mutex>

namespace morvanta::platform {

namespace {

struct InstalledSink {
    std::mutex lock;
    std::shared_ptr<const LogSink> sink;
};

InstalledSink& installed() {
    static InstalledSink instance;
    return instance;
}

} // namespace

void install_log_sink(LogSink sink) {
    InstalledSink& slot = installed();
    const std::scoped_lock guard(slot.lock);
    slot.sink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
}

void log_line(std::string_view level, std::string_view tag, const std::string& text) {
    std::shared_ptr<const LogSink> sink;
    {
        InstalledSink& slot = installed();
        const std::scoped_lock guard(slot.lock);
        sink = slot.sink;
    }
    // Called outside the lock, so a sink that logs again does not deadlock.
    if (sink) {
        (*sink)(level, tag, text);
    }
}

} // namespace morvanta::platform
