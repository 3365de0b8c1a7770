// Movable single owners of OpenCL objects: each handle releases its object exactly once.
#pragma once

#include "gpu/opencl/cl_api.h"

#include <utility>

namespace morvanta::opencl {

template <typename T, cl_int (*Release)(T), cl_int (*Retain)(T)>
class Handle {
public:
    Handle() = default;
    // Takes over one reference that the caller already holds.
    explicit Handle(T object) noexcept
        : m_object(object) {}
    // Adds a reference of its own to an object owned elsewhere.
    static Handle retain(T object) {
        if (object) {
            Retain(object);
        }
        return Handle(object);
    }
    Handle(Handle&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    T get() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    void reset() noexcept {
        if (m_object) {
            Release(m_object);
            m_object = nullptr;
        }
    }

private:
    T m_object = nullptr;
};

using ContextHandle = Handle<cl_context, clReleaseContext, clRetainContext>;
using QueueHandle = Handle<cl_command_queue, clReleaseCommandQueue, clRetainCommandQueue>;
// A class rather than an alias, so CL-free headers can name it.
class ProgramHandle : public Handle<cl_program, clReleaseProgram, clRetainProgram> {
public:
    using Handle::Handle;
};
using KernelHandle = Handle<cl_kernel, clReleaseKernel, clRetainKernel>;
using MemHandle = Handle<cl_mem, clReleaseMemObject, clRetainMemObject>;
using EventHandle = Handle<cl_event, clReleaseEvent, clRetainEvent>;

} // namespace morvanta::opencl
