// Back end of a Function: finds or builds the program of its context, creates the named kernel
// once per context, binds arguments through its encoder and enqueues. Free of OpenCL types, like
// the command classes that hold it.
#pragma once

#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/impl_command.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::impl {

// One kernel object of a context, shared by every Function of its name on the context's queues;
// its lock makes argument setting and enqueue atomic.
struct SharedKernel;
struct ProgramSource;

struct Function {
    using Callback = std::function<CommandEncoder::Size(CommandEncoder&)>;
    using Setter = std::function<void(CommandEncoder&)>;

    // Failures throw std::runtime_error; a kernel that could not be created is tried again by the
    // next Function of its name. A program is built once per context, whichever queue asks.
    // Without a library path the kernel is `program`'s, whose cache folder and texture layer
    // serve library texts too.
    Function(std::shared_ptr<Command> command, const std::string& kernel_name,
             const std::string& library_path, const std::shared_ptr<const ProgramSource>& program);

    // The setter (when given), then the kernel on the queue, under the kernel's lock; waits for
    // completion after the lock is released when the command's wait flag is set.
    void enqueue(const ComputeSize& size, const Setter& setter = {});

    // Sets the arguments with the callback, sizes the dispatch by the extent it returns and
    // enqueues, all under one hold of the kernel's lock (nothing may set the shared kernel's
    // arguments in between); the wait comes after.
    void execute(const Callback& callback);

    std::shared_ptr<Command> command;
    std::string kernel_name;
    std::string library_path;
    const void* kernel = nullptr; // the cl_kernel, owned by the context's kernel table
    std::shared_ptr<CommandEncoder> encoder;

private:
    // Enqueues; returns the event to wait for (null without wait). The caller holds the lock.
    void* enqueue_locked(const ComputeSize& size);
    void wait_for(void* event);

    std::shared_ptr<SharedKernel> m_shared;
};

// Loads every part of `program` for the queue's context from the program cache (or
// builds it) and makes the kernel objects of each, so that a first render waits for neither at
// its first dispatch of a kernel. One thread does it: the CPU driver loads one program at a time.
// False, after logging why, when a part could not be loaded.
bool load_programs(const void* command_queue, const std::shared_ptr<const ProgramSource>& program);

// The work dimensions of a dispatch: 3 with depth, else 2, else 1 for a single row of blocks.
unsigned work_dimensions(const ComputeSize& size);

using DispatchWatch = std::function<void(const std::string& kernel_name)>;

// While it lives, calls the watch with the kernel's name before each dispatch on its queue, each
// of which is then waited for: a process that dies in the driver dies in the kernel last named.
// Dispatches on other queues are not watched. Calls from several threads take turns; none runs
// once the destructor has returned.
class QueueDispatchWatch {
public:
    QueueDispatchWatch(const void* command_queue, DispatchWatch watch);
    ~QueueDispatchWatch();
    QueueDispatchWatch(const QueueDispatchWatch&) = delete;
    QueueDispatchWatch& operator=(const QueueDispatchWatch&) = delete;

    // What the dispatches of the queue find of this watch; defined beside them.
    struct Entry;

private:
    const void* m_queue = nullptr;
    std::shared_ptr<Entry> m_entry;
};

// The name of the kernel the process enqueued last, over every thread; null before the first.
// Safe in a signal handler: the text lives until the process ends.
const char* last_dispatched_kernel() noexcept;

// Distinct (kernel, work-group size, dimensions) dispatches of the process so far, over every
// context. One more means the driver compiled a kernel variant during that dispatch.
std::size_t dispatch_shapes_seen();
// Those dispatches in the order they were first seen, as "kernel 16x16x1 2D": what the new ones
// were when the count grew.
std::vector<std::string> dispatch_shapes_named();

// Kernel objects the process has created, over every context: each name is made once per context,
// by load_programs or by its first Function.
std::size_t kernels_created();

} // namespace morvanta::impl
