// The OpenCL buffer: owned when this object made it, borrowed when it wraps one.
#pragma once

#include "gpu/opencl/context.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/memory_holder.h"

namespace morvanta::opencl {

struct MemoryHolder : morvanta::MemoryHolder, Context {
    // A new buffer; throws std::runtime_error when it cannot be allocated (also for length 0).
    MemoryHolder(const void* command_queue, const void* buffer, std::size_t length, int flags);
    // Wraps an OpenCL buffer without taking a reference; throws when it is not a buffer.
    MemoryHolder(const void* command_queue, const void* device_memory);

    std::size_t get_length() const override;
    const void* get_memory() override;
    const void* get_memory() const override;
    const void* get_pointer() override;
    const void* get_pointer() const override;
    Error get_contents(void* buffer, std::size_t length) const override;
    Error get_contents(std::vector<std::uint8_t>& buffer) const override;
    Error set_contents(const void* buffer, std::size_t length) override;

private:
    cl_mem m_memory = nullptr;
    std::size_t m_length = 0;
    MemHandle m_owned; // empty for a wrapped buffer
};

} // namespace morvanta::opencl
