#include "gpu/opencl/queue_mark.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/handle.h"

namespace morvanta {

struct QueueMark::Event {
    opencl::EventHandle handle;
};

QueueMark::QueueMark(const void* command_queue)
    : m_event(std::make_unique<Event>()) {
    const auto queue = static_cast<cl_command_queue>(const_cast<void*>(command_queue));
    cl_event event = nullptr;
    opencl::check(clEnqueueMarkerWithWaitList(queue, 0, nullptr, &event),
                  "clEnqueueMarkerWithWaitList", "Unable to mark the command queue");
    m_event->handle = opencl::EventHandle(event);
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
}

} // namespace morvanta
