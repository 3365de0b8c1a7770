// Collects what the libraries log while a test runs.
#pragma once

#include "core/states/log_sink.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::testing {

class LogLines {
public:
    LogLines() {
        set_log_sink([this](LogLevel level, std::string_view tag, std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(text);
            if (level == LogLevel::devdbg) {
                m_trace.emplace_back(text);
            }
            m_full.push_back(std::string(log_level_name(level)) + " " + std::string(tag) + " " +
                             std::string(text));
        });
    }
    ~LogLines() { set_log_sink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The texts alone.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The developer trace's texts alone: what a test of a cache's traces expects, whatever else
    // (a first program build, say) logs meanwhile.
    std::vector<std::string> trace_lines() const {
        std::lock_guard lock(m_mutex);
        return m_trace;
    }
    // "LEVEL tag text", as the log file writes them after its time stamp.
    std::vector<std::string> full_lines() const {
        std::lock_guard lock(m_mutex);
        return m_full;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_full;
    std::vector<std::string> m_trace;
};

} // namespace morvanta::testing
