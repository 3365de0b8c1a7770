// Back end of a Function: finds or builds the program, creates the named kernel once per queue
// (process-wide tables), binds arguments through its encoder and enqueues under the dispatch
// mutex. Free of OpenCL types, like the command classes that hold it.
#pragma once

#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/impl_command.h"

#include <functional>
#include <memory>
#include <string>

namespace morvanta::impl {

struct Function {
    using Callback = std::function<CommandEncoder::Size(CommandEncoder&)>;
    using Setter = std::function<void(CommandEncoder&)>;

    // Runs under the dispatch mutex. Failures throw std::runtime_error; a kernel that could not be
    // created stays absent for the queue, and later Functions of its name get no kernel.
    Function(std::shared_ptr<Command> command, const std::string& kernel_name,
             const std::string& library_path);

    // Under the dispatch mutex: the setter (when given), then the kernel on the queue; waits for
    // completion when the command's wait flag is set.
    void enqueue(const ComputeSize& size, const Setter& setter = {});

    // Sets the arguments with the callback, sizes the dispatch by the extent it returns and
    // enqueues, all under one hold of the dispatch mutex: the kernel object is shared by every
    // Function of its name on the queue, so nothing may set its arguments in between.
    void execute(const Callback& callback);

    std::shared_ptr<Command> command;
    std::string kernel_name;
    std::string library_path;
    const void* kernel = nullptr; // the cl_kernel, owned by the kernel table
    std::shared_ptr<CommandEncoder> encoder;

private:
    void enqueue_locked(const ComputeSize& size);
};

// The work dimensions of a dispatch: 3 with depth, else 2, else 1 for a single row of blocks.
unsigned work_dimensions(const ComputeSize& size);

} // namespace morvanta::impl
