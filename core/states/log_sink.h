// The one way libraries below the application log: the application installs a sink at start-up
// that writes into its log file; until then lines are dropped. Safe to call from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace morvanta {

enum class LogLevel { info, warning, error, debug, devdbg };

// The level as the log file writes it: "INFO", "WARNING", "*ERROR*", "DEBUG", "DEVDBG".
std::string_view log_level_name(LogLevel level);

// `tag` names the part of the program, such as "[Core Assets]"; it may be empty.
using LogSink = std::function<void(LogLevel, std::string_view tag, std::string_view text)>;

// Replaces the sink; an empty one drops every line. Process-wide: the libraries log from statics,
// workers and records that no owner constructs, before the root exists and after it is gone.
void set_log_sink(LogSink sink);

void log_line(LogLevel level, std::string_view tag, std::string_view text);

// Whether a sink is installed: callers may skip building a line nobody reads.
bool has_log_sink();

} // namespace morvanta
