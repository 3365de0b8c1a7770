// Log lines of the user library for the application's log. The application installs its sink
// at start-up; until then, and in the updater when it installs none, nothing is written. The
// sink is called on the logging thread and must be safe from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morvanta::platform {

// level: "INFO", "WARNING", "*ERROR*", "DEBUG"; tag such as "[Core Assets]".
using LogSink =
    std::function<void(std::string_view level, std::string_view tag, const std::string& text)>;

// Replaces the sink (an empty one removes it).
void install_log_sink(LogSink sink);
void log_line(std::string_view level, std::string_view tag, const std::string& text);

} // namespace morvanta::platform
