// Collects what the libraries log while a test runs.
#pragma once

#include "core/states/log_sink.h"

#include <mutex>
#include <string>
#include <vector>

namespace morvanta::testing {

class LogLines {
public:
    LogLines() {
        set_log_sink([this](LogLevel, std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogLines() { set_log_sink({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace morvanta::testing
