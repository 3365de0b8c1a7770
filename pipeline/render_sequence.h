// A short run of numbered render steps on the background pool: at most `limit` runs at
// once, requests during a run folded into one pending request (the earlier start step wins),
// and a stop that lets the owner wait until no run is left. Requests come from any thread.
#pragma once

#include "app/background_workers.h"
#include "app/logger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

template <class T>
class RenderSequence {
public:
    using Step = std::function<void(const T&)>;

    explicit RenderSequence(std::uint64_t limit)
        : m_limit(limit) {}
    RenderSequence(const RenderSequence&) = delete;
    RenderSequence& operator=(const RenderSequence&) = delete;

    // Steps are added while the owner is built, in ascending order.
    void add(int number, Step step) { m_steps.push_back({number, std::move(step)}); }

    void request(int start, const T& value) {
        {
            std::unique_lock lock(m_mutex);
            if (m_stop) {
                return;
            }
            if (m_running < m_limit) {
                ++m_running;
                lock.unlock();
                Logger::instance().log("DEVDBG", "[Sequencer]", "run step", start);
                if (!BackgroundWorkers::instance().run(
                        [this, start, value] { run(start, value); })) {
                    // A run that cannot start must not hold its slot, or waitIdle never ends.
                    Logger::instance().log("*ERROR*", "[Sequencer]", "Cannot start step", start);
                    finishRun();
                }
                return;
            }
            if (!m_pending.valid || m_pending.start >= start) {
                m_pending = {start, value, true};
            } else {
                return;
            }
        }
        Logger::instance().log("DEVDBG", "[Sequencer]", "queued step", start);
    }

    void stop() { m_stop = true; }

    void waitIdle() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_running == 0; });
    }

    // False when the deadline came while a run was still under way.
    bool waitIdleUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_until(lock, deadline, [this] { return m_running == 0; });
    }

    // The request that waits for the current run; for tests and diagnostics.
    bool pending(int& start, T& value) const {
        const std::lock_guard lock(m_mutex);
        if (!m_pending.valid) {
            return false;
        }
        start = m_pending.start;
        value = m_pending.value;
        return true;
    }

private:
    struct Entry {
        int number;
        Step step;
    };
    struct Pending {
        int start = 0;
        T value{};
        bool valid = false;
    };

    void run(int start, T value) {
        for (;;) {
            const std::vector<Entry> steps = m_steps;
            for (const Entry& entry : steps) {
                if (m_stop) {
                    break;
                }
                if (entry.number >= start) {
                    runStep(entry, value);
                }
            }
            std::unique_lock lock(m_mutex);
            if (m_pending.valid && !m_stop) {
                m_pending.valid = false;
                start = m_pending.start;
                value = m_pending.value;
                continue;
            }
            --m_running;
            m_idle.notify_all();
            return;
        }
    }

    static void runStep(const Entry& entry, const T& value) {
        try {
            entry.step(value);
        } catch (const std::exception& error) {
            Logger::instance().log("*ERROR*", "[Sequencer]", "Exception in step", entry.number,
                                   error.what());
        } catch (...) {
            Logger::instance().log("*ERROR*", "[Sequencer]", "Unknown exception in step",
                                   entry.number);
        }
    }

    void finishRun() {
        const std::lock_guard lock(m_mutex);
        --m_running;
        m_idle.notify_all();
    }

    std::vector<Entry> m_steps;
    const std::uint64_t m_limit;
    std::atomic<std::uint64_t> m_running{0};
    std::atomic<bool> m_stop{false};
    Pending m_pending;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
};
