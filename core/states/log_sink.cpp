/*
 * Passes log lines to one process-wide sink, held by a shared pointer that a mutex guards.
 * log_line takes its own reference under the lock, so a sink replaced by another thread meanwhile
 * lives until the call ends.
 */
#include "core/states/log_sink.h"

#include <memory>
#include <mutex>
#include <utility>

namespace morvanta {

namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so a line logged from another file's static initializer finds it ready.
std::shared_ptr<const LogSink>& current_sink() {
    static std::shared_ptr<const LogSink> sink;
    return sink;
}

} // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
    case LogLevel::warning:
        return "WARNING";
    case LogLevel::error:
        return "*ERROR*";
    case LogLevel::debug:
        return "DEBUG";
    case LogLevel::devdbg:
        return "DEVDBG";
    case LogLevel::info:
        break;
    }
    return "INFO";
}

void set_log_sink(LogSink sink) {
    // An empty function becomes a null pointer, which is what has_log_sink and log_line test for.
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sink_mutex());
    current_sink() = std::move(next);
}

bool has_log_sink() {
    std::lock_guard lock(sink_mutex());
    return current_sink() != nullptr;
}

void log_line(LogLevel level, std::string_view tag, std::string_view text) {
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(sink_mutex());
        sink = current_sink();
    }
    // Called outside the lock, so a sink that logs or replaces itself does not deadlock.
    if (sink) {
        (*sink)(level, tag, text);
    }
}

} // namespace morvanta
