// The count of running background workers (preset previews, scope builds), so that shut-down can
// wait for them. Guards are made and dropped on any thread.
#pragma once

#include <condition_variable>
#include <mutex>

class BackgroundWorkers {
public:
    // Counts one worker for as long as it lives.
    class Guard {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };

    static BackgroundWorkers& instance();

    // True when no worker runs at return; waits at most `limitMs` (logged when it gives up).
    bool waitForDrain(int limitMs);
    int count() const;

private:
    void add();
    void remove();

    mutable std::mutex m_mutex;
    std::condition_variable m_drained;
    int m_count = 0;
};
