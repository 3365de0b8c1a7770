// Back end of a Command: the view of its queue and the flag that makes dispatches wait. The
// header stays free of OpenCL types so the command classes above it never see them.
#pragma once

#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/texture_desc.h"

#include <memory>

namespace morvanta::opencl {
struct Context;
} // namespace morvanta::opencl

namespace morvanta::impl {

struct Command {
    // Reads the queue's device and context; a queue that is not one throws std::runtime_error.
    Command(const void* command_queue, bool wait_until_completed);
    ~Command();

    // The device's largest image of the type; throws std::runtime_error on a failed query.
    CommandEncoder::Size texture_max_size(TextureDesc::Type type);
    const void* command_queue() const;
    opencl::Context& context();

    bool wait_completed = false;

private:
    std::unique_ptr<opencl::Context> m_context;
};

// The context of a queue, as a key for what the queues of one context share; throws
// std::runtime_error when the pointer is not a queue.
const void* queue_context(const void* command_queue);

} // namespace morvanta::impl
