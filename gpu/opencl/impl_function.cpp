#include "gpu/opencl/impl_function.h"

#include "core/states/hash.h"
#include "gpu/framework/shaders/embedded_program.h"
#include "gpu/opencl/check.h"
#include "gpu/opencl/cl_command_encoder.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/impl_gpu_library_cache.h"
#include "gpu/opencl/locks.h"

#include <cstdint>
#include <map>
#include <utility>

namespace morvanta::impl {
namespace {

// Programs and kernels live for the process, per queue; guarded by the dispatch mutex.
struct Tables {
    std::map<std::pair<cl_command_queue, std::uint64_t>, opencl::ProgramHandle> programs;
    std::map<std::pair<cl_command_queue, std::string>, opencl::KernelHandle> kernels;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

cl_kernel as_kernel(const void* kernel) {
    return static_cast<cl_kernel>(const_cast<void*>(kernel));
}

} // namespace

unsigned work_dimensions(const ComputeSize& size) {
    if (size.grid.depth != 1 || size.block.depth != 1) {
        return 3;
    }
    if (size.grid.height != 1) {
        return 2;
    }
    return size.block.height == 1 ? 1 : 2;
}

Function::Function(std::shared_ptr<Command> owner, const std::string& name, const std::string& path)
    : command(std::move(owner))
    , kernel_name(name)
    , library_path(path) {
    const std::lock_guard lock(opencl::dispatch_mutex());
    opencl::Context& context = command->context();
    const cl_command_queue queue = context.command_queue;
    Tables& table = tables();

    if (const auto found = table.kernels.find({queue, kernel_name}); found != table.kernels.end()) {
        kernel = found->second.get();
        encoder = std::make_shared<opencl::CommandEncoder>(found->second.get(), context.device,
                                                           kernel_name);
        return;
    }

    std::string text;
    std::uint64_t key = 0;
    if (library_path.empty()) {
        key = loadEmbeddedKernelSource(text);
        if (text.empty()) {
            throw std::runtime_error("Could not find embedded opencl source code for '" +
                                     kernel_name + "'");
        }
    } else {
        key = fnv1a_64(library_path);
    }

    auto program = table.programs.find({queue, key});
    if (program == table.programs.end()) {
        if (!library_path.empty()) {
            text = GPULibraryCache::embedded_source_by_name(library_path);
        }
        GPULibraryCache cache(context);
        if (!cache.has_cache(text)) {
            cache.compile(text);
        }
        program = table.programs
                      .emplace(std::pair{queue, key},
                               cache.create_program(text, library_path, kernel_name))
                      .first;
    }

    cl_int status = CL_SUCCESS;
    opencl::KernelHandle created(
        clCreateKernel(program->second.get(), kernel_name.c_str(), &status));
    context.last_error = status;
    // Only a kernel that exists is kept: a failure is met again, with its real error, by the
    // next Function of that name.
    opencl::check(status, "clCreateKernel",
                  [&] { return "Unable to create kernel for: " + kernel_name; });
    const cl_kernel handle = created.get();
    table.kernels.emplace(std::pair{queue, kernel_name}, std::move(created));
    kernel = handle;
    encoder = std::make_shared<opencl::CommandEncoder>(handle, context.device, kernel_name);
}

void Function::enqueue(const ComputeSize& size, const Setter& setter) {
    const std::lock_guard lock(opencl::dispatch_mutex());
    if (setter) {
        setter(*encoder);
    }
    enqueue_locked(size);
}

void Function::execute(const Callback& callback) {
    const std::lock_guard lock(opencl::dispatch_mutex());
    const CommandEncoder::Size extent = callback(*encoder);
    enqueue_locked(encoder->ask_compute_size(extent));
}

void Function::enqueue_locked(const ComputeSize& size) {
    opencl::Context& context = command->context();
    const size_t global[3] = {size.grid.width, size.grid.height, size.grid.depth};
    const size_t local[3] = {size.block.width, size.block.height, size.block.depth};
    const bool wait = command->wait_completed;
    cl_event done = nullptr;
    cl_int status =
        clEnqueueNDRangeKernel(context.command_queue, as_kernel(kernel), work_dimensions(size),
                               nullptr, global, local, 0, nullptr, wait ? &done : nullptr);
    context.last_error = status;
    opencl::check(status, "clEnqueueNDRangeKernel", [&] {
        return "Unable to enqueue kernel: " + kernel_name +
               " error code: " + std::to_string(status);
    });
    if (!wait) {
        return;
    }
    const opencl::EventHandle event(done);
    status = clWaitForEvents(1, &done);
    context.last_error = status;
    opencl::check(status, "clWaitForEvents", [&] {
        return "Unable to waiting execution of kernel: " + kernel_name +
               " error code: " + std::to_string(status);
    });
}

} // namespace morvanta::impl
