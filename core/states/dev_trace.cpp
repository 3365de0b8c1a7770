/*
 * Formats a trace line into a fixed stack buffer and hands it to the log sink, returning before
 * any formatting when none is installed.
 */
#include "core/states/dev_trace.h"

#include "core/states/log_sink.h"

#include <cstdarg>
#include <cstdio>

namespace morvanta {

void dev_trace(const char* format, ...) {
    if (!has_log_sink()) {
        return;
    }
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    log_line(LogLevel::devdbg, "", buffer);
}

} // namespace morvanta
