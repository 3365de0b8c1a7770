#include "app/background_workers.h"

#include "app/logger.h"

#include <chrono>

BackgroundWorkers::Guard::Guard() {
    BackgroundWorkers::instance().add();
}

BackgroundWorkers::Guard::~Guard() {
    BackgroundWorkers::instance().remove();
}

BackgroundWorkers& BackgroundWorkers::instance() {
    // Never destroyed: a detached worker may drop its guard after the process's exit began.
    static auto* workers = new BackgroundWorkers;
    return *workers;
}

void BackgroundWorkers::add() {
    const std::lock_guard lock(m_mutex);
    ++m_count;
}

void BackgroundWorkers::remove() {
    const std::lock_guard lock(m_mutex);
    if (--m_count == 0) {
        m_drained.notify_all();
    }
}

int BackgroundWorkers::count() const {
    const std::lock_guard lock(m_mutex);
    return m_count;
}

bool BackgroundWorkers::waitForDrain(int limitMs) {
    std::unique_lock lock(m_mutex);
    if (m_count == 0) {
        return true;
    }
    Logger::instance().log("INFO", "[App]", "Shutdown: waiting for", m_count,
                           "background worker(s)");
    if (m_drained.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [this] { return m_count == 0; })) {
        return true;
    }
    Logger::instance().log(
        "*ERROR*", "[App]",
        "Shutdown: background worker(s) still running after drain timeout:", m_count);
    return false;
}
