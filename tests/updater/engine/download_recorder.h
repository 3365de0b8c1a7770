// Records what a download job reports, one line per callback, and lets a test wait for its end.
#pragma once

#include "updater/engine/fetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace morvanta::test {

// Turns the callbacks of a download job into text lines and progress samples, both guarded by one
// mutex so that the job may report from another thread while the test reads. Each report wakes the
// waiters, which search the whole list, so a line that came before the wait began still counts.
// The callbacks hold a bare pointer to the recorder, which therefore has to outlive the job.
class DownloadRecorder {
public:
    struct Progress {
        std::uint64_t total, written, files, done;
    };

    network::ProfileDeferred::Callbacks callbacks() {
        return {
            [this](const network::ProfileInfoProtocol& item) {
                add("done " + item.id + " " + item.local_path);
            },
            [this](const network::ProfileInfoProtocol& item) { add("begin " + item.id); },
            [this](std::uint64_t total, std::uint64_t written, std::uint64_t files,
                   std::uint64_t done) {
                const std::lock_guard lock(m_mutex);
                m_progress.push_back({total, written, files, done});
                // Progress reports in a row fold into one line, so the line count does not depend
                // on how many pieces a body arrives in; every sample is still kept in m_progress.
                if (m_lines.empty() || m_lines.back() != "progress") {
                    m_lines.push_back("progress");
                }
                m_changed.notify_all();
            },
            [this](const Error& error) {
                add("error " + std::to_string(error.code.value()) + " " + error.message());
            },
            [this] { add("complete"); },
        };
    }

    // Waits (up to 30 s) until `complete` was raised; false when it never was.
    bool wait_complete() { return wait_for("complete"); }
    // The line must match in full, not by its beginning.
    bool wait_for(const std::string& line) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
    }

    std::vector<std::string> lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<Progress> progress() const {
        const std::lock_guard lock(m_mutex);
        return m_progress;
    }

private:
    void add(std::string line) {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<Progress> m_progress;
};

} // namespace morvanta::test
