/*
 * Places a marker in the queue and has the driver's completion callback record the host time. The
 * constructor enqueues the marker, registers the callback and flushes; wait() blocks on the
 * marker's event, and reached() then reports the recorded time. Callback and mark each hold a
 * shared pointer to the same Reached, so either may finish first.
 */
#include "gpu/opencl/queue_mark.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/handle.h"

#include <atomic>

namespace morvanta {

namespace {

using Clock = std::chrono::steady_clock;

// Written by the driver's thread when the point is reached; it may outlive the mark.
struct Reached {
    // Zero stands for "no time recorded yet", which reached() tests for.
    std::atomic<Clock::rep> ticks{0};
};

void CL_CALLBACK note_reached(cl_event, cl_int, void* data) {
    // The callback owns this heap-allocated shared pointer and frees it after its single run.
    const auto* reached = static_cast<std::shared_ptr<Reached>*>(data);
    (*reached)->ticks = Clock::now().time_since_epoch().count();
    delete reached;
}

} // namespace

struct QueueMark::Event {
    opencl::EventHandle handle;
    std::shared_ptr<Reached> reached = std::make_shared<Reached>();
    mutable Clock::time_point waited;
};

QueueMark::QueueMark(const void* command_queue)
    : m_event(std::make_unique<Event>()) {
    const auto queue = static_cast<cl_command_queue>(const_cast<void*>(command_queue));
    cl_event event = nullptr;
    opencl::check(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &event),
                  "clEnqueueMarkerWithWaitList", "Unable to mark the command queue");
    m_event->handle = opencl::EventHandle(event);
    auto* reached = new std::shared_ptr<Reached>(m_event->reached);
    // A callback that was not registered will not run, so its pointer is freed here and reached()
    // falls back to the time of the wait's return.
    if (clSetEventCallback(event, CL_COMPLETE, note_reached, reached) != CL_SUCCESS) {
        delete reached;
    }
    // Without a flush the driver may hold the commands until someone waits.
    opencl::check(clFlush(queue), "clFlush", "Unable to submit the command queue");
}

QueueMark::~QueueMark() = default;
QueueMark::QueueMark(QueueMark&&) noexcept = default;
QueueMark& QueueMark::operator=(QueueMark&&) noexcept = default;

void QueueMark::wait() const {
    const cl_event events[1] = {m_event->handle.get()};
    opencl::check(clWaitForEvents(1, events), "clWaitForEvents",
                  "Unable to wait for the command queue");
    m_event->waited = Clock::now();
}

Clock::time_point QueueMark::reached() const {
    const Clock::rep ticks = m_event->reached->ticks;
    return ticks != 0 ? Clock::time_point(Clock::duration(ticks)) : m_event->waited;
}

} // namespace morvanta
