// The developer trace: printf-style lines for recoverable failures of the caches and
// repositories, written at the log's developer level through the library log sink. Any thread
// may trace; lines are formatted only while a sink is installed.
#pragma once

namespace morvanta {

// Lines longer than 1023 characters are cut.
void dev_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace morvanta
