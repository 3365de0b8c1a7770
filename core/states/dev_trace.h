// The developer trace: printf-style lines for recoverable failures of the caches and
// repositories, which the editor drops. A developer or a test installs a sink to read them.
// Any thread may trace; lines are formatted only while a sink is installed.
#pragma once

#include <functional>
#include <string>

namespace morvanta {

using DevTraceSink = std::function<void(const std::string& line)>;

// Replaces the sink (an empty one drops every line) and returns the one it replaces. The sink
// is called under the trace's lock, one line at a time.
DevTraceSink install_dev_trace_sink(DevTraceSink sink);

// Lines longer than 1023 characters are cut.
void dev_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace morvanta
