/*
 * Buffers on an OpenCL queue, either created here or wrapped around an existing handle, with
 * copies to and from host memory. The static Make overloads and MemoryDesc::make pick one of the
 * two constructors, and both fill m_memory and m_length, on which the later methods rely.
 * Construction reports failure by throwing, whereas get_contents and set_contents log a failed
 * driver call and return an Error. Transfers start at the buffer's first byte and block until the
 * host bytes have been copied.
 */
#include "gpu/opencl/cl_memory_holder.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/cl_texture_holder.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/host_copy.h"

#include <stdexcept>

namespace morvanta {

namespace opencl {
namespace {

cl_command_queue queue_of(const void* command_queue) {
    return static_cast<cl_command_queue>(const_cast<void*>(command_queue));
}

std::string allocation_failure(std::size_t length) {
    return "Device memory could not be allocated with size: " + std::to_string(length);
}

} // namespace

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, std::size_t length,
                           int flags)
    : Context(queue_of(command_queue))
    , m_length(length) {
    // Length 0 is refused before the driver is asked, with the message an allocation failure gets,
    // here ending in "size: 0".
    if (length == 0) {
        throw std::runtime_error(allocation_failure(length));
    }
    cl_mem_flags mem_flags = CL_MEM_READ_WRITE;
    if (gpu_device_cache::prefers_shared_memory(command_queue)) {
        mem_flags |= CL_MEM_ALLOC_HOST_PTR;
    }
    // With initial bytes the driver copies them while creating the buffer, so the caller's memory
    // is not needed afterwards. Bit 8 counts only when there are none: a buffer made with
    // CL_MEM_HOST_NO_ACCESS refuses later host reads, writes and maps.
    if (buffer) {
        mem_flags |= CL_MEM_COPY_HOST_PTR;
    } else if (flags & 8) {
        mem_flags |= CL_MEM_HOST_NO_ACCESS;
    }
    m_owned = MemHandle(
        clCreateBuffer(context, mem_flags, length, const_cast<void*>(buffer), &last_error));
    check(last_error, "clCreateBuffer", [&] { return allocation_failure(length); });
    m_memory = m_owned.get();
}

// m_owned stays empty here, so destroying this object does not release the handle. Whoever owns
// the buffer must keep it alive for as long as the holder is used.
MemoryHolder::MemoryHolder(const void* command_queue, const void* device_memory)
    : Context(queue_of(command_queue))
    , m_memory(static_cast<cl_mem>(const_cast<void*>(device_memory))) {
    cl_mem_object_type type = 0;
    last_error = clGetMemObjectInfo(m_memory, CL_MEM_TYPE, sizeof type, &type, nullptr);
    if (last_error != CL_SUCCESS) {
        m_memory = nullptr;
    }
    check(last_error, "clGetMemObjectInfo",
          "Device memory could not bind with device handler object");
    // A texture's buffer is not a plain buffer: its texels start after a header.
    if (type != CL_MEM_OBJECT_BUFFER || texture_buffer_type(m_memory)) {
        m_memory = nullptr;
        throw std::runtime_error("Device memory is not a memory object");
    }
    last_error = clGetMemObjectInfo(m_memory, CL_MEM_SIZE, sizeof m_length, &m_length, nullptr);
    if (last_error != CL_SUCCESS) {
        m_memory = nullptr;
    }
    check(last_error, "clGetMemObjectInfo", "Device memory could not get memory size");
}

std::size_t MemoryHolder::get_length() const {
    return m_length;
}

const void* MemoryHolder::get_memory() {
    return m_memory;
}

const void* MemoryHolder::get_memory() const {
    return m_memory;
}

// Gives the address of the handle, not the handle itself: clSetKernelArg takes a memory argument
// in this form. The address points into this object, so it is valid only while the holder lives.
const void* MemoryHolder::get_pointer() {
    return m_memory ? &m_memory : nullptr;
}

const void* MemoryHolder::get_pointer() const {
    return m_memory ? &m_memory : nullptr;
}

// Reads the whole buffer or nothing. For a buffer of 1024 bytes, a length of 1000 is refused,
// while 2048 passes and only the first 1024 bytes of the destination are written.
Error MemoryHolder::get_contents(void* buffer, std::size_t length) const {
    if (!m_memory) {
        return Error{ErrorCode::memory_transfer_failed, "Memory object is null"};
    }
    if (!buffer || length < m_length) {
        return Error{ErrorCode::memory_transfer_failed,
                     "Buffer length not enough to copy memory object"};
    }
    const cl_int status = clEnqueueReadBuffer(command_queue, m_memory, CL_TRUE, 0, m_length, buffer,
                                              0, nullptr, nullptr);
    if (status != CL_SUCCESS) {
        log_call_failure("Memory could not be read", status, "clEnqueueReadBuffer");
        return Error{ErrorCode::failed, "Memory could not be read"};
    }
    return Error{ErrorCode::ok, ""};
}

Error MemoryHolder::get_contents(std::vector<std::uint8_t>& buffer) const {
    buffer.resize(m_length);
    return get_contents(buffer.data(), buffer.size());
}

// A shorter write is allowed: it replaces the first length bytes and leaves the rest of the buffer
// as it was.
Error MemoryHolder::set_contents(const void* buffer, std::size_t length) {
    if (!m_memory) {
        return Error{ErrorCode::memory_transfer_failed, "Memory object is null"};
    }
    if (!buffer || length > m_length) {
        return Error{ErrorCode::memory_transfer_failed,
                     "Memory object too small for the bytes written"};
    }
    cl_int status = CL_SUCCESS;
    const char* call = "clEnqueueWriteBuffer";
    if (shares_host_memory(device)) {
        // One copy straight into the buffer's memory, on every core.
        call = "clEnqueueMapBuffer";
        // The invalidating map leaves the old contents of the region undefined, so the copy has to
        // fill all of the length bytes mapped.
        void* mapped =
            clEnqueueMapBuffer(command_queue, m_memory, CL_TRUE, CL_MAP_WRITE_INVALIDATE_REGION, 0,
                               length, 0, nullptr, nullptr, &status);
        if (status == CL_SUCCESS) {
            copy_on_threads(mapped, buffer, length);
            call = "clEnqueueUnmapMemObject";
            // Kernels may rely on the new bytes only after the unmap. Updating call before each
            // step lets the log name the one that failed.
            status = clEnqueueUnmapMemObject(command_queue, m_memory, mapped, 0, nullptr, nullptr);
        }
    } else {
        status = clEnqueueWriteBuffer(command_queue, m_memory, CL_TRUE, 0, length, buffer, 0,
                                      nullptr, nullptr);
    }
    if (status != CL_SUCCESS) {
        log_call_failure("Memory could not be written", status, call);
        return Error{ErrorCode::failed, "Memory could not be written"};
    }
    return Error{ErrorCode::ok, ""};
}

} // namespace opencl

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* buffer,
                                                 std::size_t length, int flags) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, buffer, length, flags);
}

// Flag value 1 does not contain bit 8, so the host can still read and write the buffer.
std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, std::size_t length) {
    return Make(command_queue, nullptr, length, 1);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue,
                                                 const void* device_memory) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, device_memory);
}

// A nonzero type treats from_memory as an OpenCL handle: length and mem_flags are ignored, and the
// size is asked from the driver. Type 0 treats it as host bytes to copy, or makes an unfilled
// buffer when it is null.
std::shared_ptr<MemoryHolder> MemoryDesc::make(const void* command_queue,
                                               const void* from_memory) const {
    if (type != 0) {
        return MemoryHolder::Make(command_queue, from_memory);
    }
    return MemoryHolder::Make(command_queue, from_memory, length, mem_flags);
}

} // namespace morvanta
