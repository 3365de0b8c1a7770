// A point in a command queue: done once every command enqueued before it is. Placing one does
// not wait, so the host can go on enqueuing and wait for the point later.
#pragma once

#include <chrono>
#include <memory>

namespace morvanta {

class QueueMark {
public:
    // Enqueues the point and submits what the queue holds; a queue that is not one, or a failed
    // enqueue, throws std::runtime_error.
    explicit QueueMark(const void* command_queue);
    ~QueueMark();
    QueueMark(QueueMark&&) noexcept;
    QueueMark& operator=(QueueMark&&) noexcept;

    // Returns once the point is reached; throws std::runtime_error when a command before it
    // failed. Any thread, any number of times.
    void wait() const;
    // When the driver saw the point reached, after wait(): a host busy elsewhere meanwhile does
    // not move it. The time of the wait's return where the driver did not say.
    std::chrono::steady_clock::time_point reached() const;

private:
    struct Event;
    std::unique_ptr<Event> m_event;
};

} // namespace morvanta
