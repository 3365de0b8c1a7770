// Times a stretch of work; a stopwatch that is not silent prints its time when stopped.
#pragma once

#include <chrono>
#include <string>

class Stopwatch {
public:
    Stopwatch(const std::string& name, bool silent);
    ~Stopwatch();
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

    long long elapsedMs() const;
    void stop();

private:
    bool m_stopped = false;
    bool m_silent;
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
};
