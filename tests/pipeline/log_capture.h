// Captures what the process-wide logger prints while a test runs, with logging switched on.
#pragma once

#include "app/logger.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanta::test {

// Holds gtest's single stdout capture, so two of these must not be alive at once.
class LogCapture {
public:
    LogCapture() {
        Logger::instance().setEnabled(true);
        Logger::instance().setDebugEnabled(true);
        ::testing::internal::CaptureStdout();
    }
    ~LogCapture() {
        // A capture never taken is ended here, or the next CaptureStdout would abort.
        if (!m_taken) {
            ::testing::internal::GetCapturedStdout();
        }
        Logger::instance().setEnabled(false);
    }
    // Ends the capture, so call it at most once; later output is not collected.
    std::string take() {
        m_taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

// Advances one character after a match, so overlaps count: "aa" occurs twice in "aaa".
inline int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace morvanta::test
