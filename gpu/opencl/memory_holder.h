// A GPU buffer for small tables that kernels read (weights, planes, parameter records). Made new
// (owned) or wrapping a buffer owned elsewhere. Creation failures throw std::runtime_error; reads
// report Error values.
#pragma once

#include "core/states/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

struct MemoryHolder : std::enable_shared_from_this<MemoryHolder> {
    // A new buffer of `length` bytes; the first `length` bytes of `buffer` are copied in when it is
    // not null. Flag 8: the host never reads it back.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* buffer,
                                              std::size_t length, int flags = 1);
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, std::size_t length);
    // Wraps an existing OpenCL buffer without owning it: its owner must keep it alive longer.
    static std::shared_ptr<MemoryHolder> Make(const void* command_queue, const void* device_memory);

    virtual std::size_t get_length() const = 0;
    virtual const void* get_memory() = 0;
    virtual const void* get_memory() const = 0;
    // The address of the stored handle (what a kernel argument takes); null without a buffer.
    virtual const void* get_pointer() = 0;
    virtual const void* get_pointer() const = 0;
    virtual Error get_contents(void* buffer, std::size_t length) const = 0;
    virtual Error get_contents(std::vector<std::uint8_t>& buffer) const = 0;
    // Blocking write of the first `length` bytes from the host into the existing buffer: its
    // memory is reused, no new pages are touched. Fails when `length` exceeds the buffer or the
    // buffer was made with flag 8.
    virtual Error set_contents(const void* buffer, std::size_t length) = 0;
    virtual ~MemoryHolder() = default;
};

struct MemoryDesc {
    std::size_t length = 0;
    int type = 0; // 0 makes a new buffer; any other value wraps a device buffer
    int mem_flags = 1;

    std::shared_ptr<MemoryHolder> make(const void* command_queue, const void* from_memory) const;
};

} // namespace morvanta
