/*
 * Posted work passes through one queue under one mutex: run appends it and wakes an idle thread or
 * starts another, and serve is the loop in which the threads take it. The count covers queued and
 * running work alike, and its return to zero is what waitForDrain waits for. Joining closes the
 * queue to new work, but what is already in it still runs.
 */
#include "app/background_workers.h"

#include "app/logger.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

BackgroundWorkers::~BackgroundWorkers() {
    join();
}

BackgroundWorkers& BackgroundWorkers::instance() {
    // Never destroyed: the program joins it at its end, and a program that does not (a test)
    // must not have it joined under the statics its work reads.
    static auto* workers = new BackgroundWorkers;
    return *workers;
}

bool BackgroundWorkers::run(std::function<void()> work) {
    const std::lock_guard lock(m_mutex);
    if (m_closed) {
        return false;
    }
    m_queue.push_back(std::move(work));
    ++m_count;
    // A woken thread stays counted as idle until it gets the lock, so the queue's length is
    // compared with the idle count. With one idle thread, a first item gives 1 <= 1 and wakes it;
    // a second posted at once gives 2 > 1 and starts a new thread.
    if (static_cast<int>(m_queue.size()) <= m_idle) {
        m_wake.notify_one();
        return true;
    }
    try {
        m_threads.emplace_back([this] { serve(); });
    } catch (const std::system_error& error) {
        Logger::instance().log("*ERROR*", "[App]",
                               "Cannot start a background thread:", error.what());
        // The threads there are will take it; with none, nothing would.
        if (m_threads.empty()) {
            m_queue.pop_back();
            --m_count;
            return false;
        }
    }
    return true;
}

void BackgroundWorkers::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_closed; });
        --m_idle;
        // Empty here means closed, as the wait ends for one of the two; while items remain, a
        // closed pool keeps working through them.
        if (m_queue.empty()) {
            return;
        }
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            work();
        } catch (const std::exception& error) {
            Logger::instance().log("*ERROR*", "[App]", "Background work failed:", error.what());
        } catch (...) {
            Logger::instance().log("*ERROR*", "[App]", "Background work failed");
        }
        // What the work captured goes before it stops counting.
        work = nullptr;
        lock.lock();
        if (--m_count == 0) {
            m_drained.notify_all();
        }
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

void BackgroundWorkers::join() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // The threads are taken out under the lock but joined without it, since they need the
        // mutex to finish. A second call, such as the destructor's after an explicit join, finds
        // an empty list.
        threads = std::move(m_threads);
        m_threads.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}
