/*
 * Measures on the steady clock, which system clock changes don't move, from construction to
 * stop(), and writes the result to standard output unless silent; the destructor stops a stopwatch
 * that is still running.
 */
#include "app/stopwatch.h"

#include <iostream>

Stopwatch::Stopwatch(const std::string& name, bool silent)
    : m_silent(silent)
    , m_name(name)
    , m_start(std::chrono::steady_clock::now()) {}

Stopwatch::~Stopwatch() {
    if (!m_stopped) {
        stop();
    }
}

long long Stopwatch::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_start)
        .count();
}

void Stopwatch::stop() {
    m_stopped = true;
    if (m_silent) {
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::cout << "[Stopwatch] " << m_name << ": ";
    // Durations are cut, not rounded: 1.9 ms prints "1 millis", and 0.64 ms, which would print 0,
    // is given as "640 micros".
    if (ms > 0) {
        std::cout << ms << " millis";
    } else {
        std::cout << std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()
                  << " micros";
    }
    std::cout << std::endl;
}
