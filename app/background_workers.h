// The program's one pool for background work: render sequences, preset previews, scope builds.
// A thread is added whenever work waits with no idle thread, and kept until `join`, so a long
// render never holds a preview back and shut-down joins every thread the program started.
// Work is posted from any thread; `join` runs on a thread that is not the pool's.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundWorkers {
public:
    BackgroundWorkers() = default;
    // Joins.
    ~BackgroundWorkers();
    BackgroundWorkers(const BackgroundWorkers&) = delete;
    BackgroundWorkers& operator=(const BackgroundWorkers&) = delete;

    // Process-wide: the renderers, the previews and the scopes reach it from libraries that the
    // program's root does not construct, and shut-down must find all their work in one place.
    static BackgroundWorkers& instance();

    // Counted from this call until the work and what it captured are gone. False, with the work
    // dropped, once `join` began or when no thread can be started.
    bool run(std::function<void()> work);
    // True when no work is queued or running at return; waits at most `limitMs` (logged when it
    // gives up).
    bool waitForDrain(int limitMs);
    int count() const;
    // Refuses new work, lets the queued and running work end and joins the threads. Work that
    // must end soon watches a stop flag of its own (its guard's `shuttingDown`, a sequence's
    // stop).
    void join();

private:
    void serve();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    int m_count = 0;
    int m_idle = 0;
    bool m_closed = false;
};
