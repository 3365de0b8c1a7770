#include "gpu/opencl/impl_function.h"

#include "core/states/hash.h"
#include "core/states/log_sink.h"
#include "gpu/opencl/check.h"
#include "gpu/opencl/cl_command_encoder.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/impl_gpu_library_cache.h"
#include "gpu/opencl/program_source.h"
#include "gpu/opencl/quirks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvanta::impl {

struct SharedKernel {
    explicit SharedKernel(std::string kernel_name)
        : name(std::move(kernel_name)) {}

    const std::string name;
    std::mutex lock;
    opencl::KernelHandle kernel;
    // Work-group sizes and dimensions dispatched so far: the driver compiles each on first use.
    std::set<std::array<std::size_t, 4>> shapes;
    // Set with the kernel: its dispatches of one work-group size stay on one queue at a time.
    bool one_queue = false;
};

namespace {

// The commands of one kernel and work-group size in flight, all on `queue`.
struct InFlight {
    std::mutex lock;
    cl_command_queue queue = nullptr;
    std::vector<opencl::EventHandle> commands;
};

using FlightKey = std::pair<std::string, std::array<std::size_t, 3>>;

// Over every context: the driver's loaded functions are shared by programs of the same text.
// Never destroyed, like the kernel tables.
std::shared_ptr<InFlight> in_flight(const std::string& kernel_name, const std::size_t local[3]) {
    static std::mutex lock;
    static auto* const flights = new std::map<FlightKey, std::shared_ptr<InFlight>>;
    const std::lock_guard hold(lock);
    std::shared_ptr<InFlight>& slot = (*flights)[{kernel_name, {local[0], local[1], local[2]}}];
    if (!slot) {
        slot = std::make_shared<InFlight>();
    }
    return slot;
}

// Before a dispatch on `queue`: waits for the commands another queue has in flight, or forgets
// those of this queue that ended. The caller holds the flight's lock.
void settle(InFlight& flight, cl_command_queue queue) {
    if (flight.queue != queue) {
        for (const opencl::EventHandle& command : flight.commands) {
            const cl_event event = command.get();
            // A failed command has ended too: its status is for its own waiter.
            clWaitForEvents(1, &event);
        }
        flight.commands.clear();
        flight.queue = queue;
        return;
    }
    std::erase_if(flight.commands, [](const opencl::EventHandle& command) {
        cl_int status = CL_COMPLETE;
        clGetEventInfo(command.get(), CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                       nullptr);
        return status <= CL_COMPLETE;
    });
}

// Never destroyed: a detached render thread may still dispatch at exit.
struct DispatchShapes {
    std::mutex lock;
    std::vector<std::string> named;
};

DispatchShapes& dispatch_shapes() {
    static auto* const shapes = new DispatchShapes;
    return *shapes;
}
std::atomic<const char*> g_last_dispatched{nullptr};

} // namespace

struct QueueDispatchWatch::Entry {
    std::mutex lock; // held through each call, so the destructor waits for one under way
    DispatchWatch watch;
};

namespace {

// The watches by queue. Never destroyed, like the kernel tables.
struct Watches {
    std::mutex lock;
    std::map<const void*, std::vector<std::shared_ptr<QueueDispatchWatch::Entry>>> by_queue;
    // Read without the lock: a dispatch while nothing is watched pays no more than this.
    std::atomic<std::size_t> count{0};
};

Watches& watches() {
    static Watches* const instance = new Watches;
    return *instance;
}

std::vector<std::shared_ptr<QueueDispatchWatch::Entry>> watches_of(const void* queue) {
    Watches& all = watches();
    if (all.count.load(std::memory_order_acquire) == 0) {
        return {};
    }
    const std::lock_guard hold(all.lock);
    const auto found = all.by_queue.find(queue);
    return found == all.by_queue.end() ? std::vector<std::shared_ptr<QueueDispatchWatch::Entry>>()
                                       : found->second;
}

// One program of a context; its lock is the once-guard of the build.
struct SharedProgram {
    std::mutex lock;
    opencl::ProgramHandle program;
};

// What a context holds for its queues: programs by key, kernels by name.
struct ContextTables {
    std::map<std::uint64_t, std::shared_ptr<SharedProgram>> programs;
    std::map<std::string, std::shared_ptr<SharedKernel>> kernels;
};

// Programs and kernels live for the process, per context and device. The table lock covers
// lookups only: no build, argument setting or dispatch runs under it.
struct Tables {
    std::mutex lock;
    std::map<std::pair<cl_context, cl_device_id>, ContextTables> contexts;
};

// Never destroyed: at exit a detached render thread may still release its kernels, and the
// driver's own state may already be gone, so nothing is released during static destruction.
Tables& tables() {
    static Tables* const instance = new Tables;
    return *instance;
}

template <class Entry, class Key, class... Made>
std::shared_ptr<Entry> entry(std::map<Key, std::shared_ptr<Entry>>& map, const Key& key,
                             const Made&... made) {
    std::shared_ptr<Entry>& slot = map[key];
    if (!slot) {
        slot = std::make_shared<Entry>(made...);
    }
    return slot;
}

cl_kernel as_kernel(const void* kernel) {
    return static_cast<cl_kernel>(const_cast<void*>(kernel));
}

// The context's program for the Function's text, built on first use by one thread while others
// asking for it wait; other programs and all dispatches go on meanwhile.
cl_program program_for(opencl::Context& context, const std::string& kernel_name,
                       const std::string& library_path,
                       const std::shared_ptr<const ProgramSource>& program_source) {
    GPULibraryCache cache(context, program_source);
    // The program is shared rather than copied, and comes with its hash: each kernel's first
    // creation would otherwise copy and hash the whole text.
    std::string library_text;
    const std::string* text = &library_text;
    std::optional<std::uint64_t> text_hash;
    const BuildCosts* costs = nullptr;
    std::uint64_t key = 0;
    if (library_path.empty()) {
        if (!program_source || program_source->text.empty()) {
            throw std::runtime_error("Could not find embedded opencl source code for '" +
                                     kernel_name + "'");
        }
        text = &program_source->text;
        text_hash = program_source->hash;
        costs = &program_source->build_costs;
        key = program_source->hash;
    } else {
        library_text = cache.embedded_source_by_name(library_path);
        key = fnv1a_64(library_path);
    }
    // Each part of a text is a program of its own.
    key = fnv1a_64(std::to_string(key) + " " +
                   std::to_string(GPULibraryCache::part_key(*text, kernel_name, text_hash, costs)));
    std::shared_ptr<SharedProgram> program;
    {
        Tables& table = tables();
        const std::lock_guard lock(table.lock);
        program = entry(table.contexts[{context.context, context.device}].programs, key);
    }
    const std::lock_guard once(program->lock);
    if (!program->program) {
        program->program = cache.create_program(*text, library_path, kernel_name, text_hash);
    }
    return program->program.get();
}

std::atomic<std::size_t> g_kernels_created{0};

std::shared_ptr<SharedKernel> shared_kernel(opencl::Context& context, const std::string& name) {
    Tables& table = tables();
    const std::lock_guard lock(table.lock);
    return entry(table.contexts[{context.context, context.device}].kernels, name, name);
}

// The caller holds the kernel's lock and found it not yet made.
void create_kernel(opencl::Context& context, SharedKernel& shared, cl_program program) {
    cl_int status = CL_SUCCESS;
    opencl::KernelHandle created(clCreateKernel(program, shared.name.c_str(), &status));
    context.last_error = status;
    // Only a kernel that exists is kept: a failure is met again, with its real error, by the
    // next Function of that name.
    opencl::check(status, "clCreateKernel",
                  [&] { return "Unable to create kernel for: " + shared.name; });
    shared.kernel = std::move(created);
    shared.one_queue = opencl::keeps_kernel_dispatches_on_one_queue(context.device);
    ++g_kernels_created;
}

// The __kernel functions the built program holds.
std::vector<std::string> kernel_names(cl_program program) {
    std::size_t size = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size) != CL_SUCCESS ||
        size == 0) {
        return {};
    }
    std::string names(size, '\0');
    if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, names.data(), nullptr) !=
        CL_SUCCESS) {
        return {};
    }
    names.resize(names.find('\0') == std::string::npos ? names.size() : names.find('\0'));
    std::vector<std::string> split;
    for (std::size_t at = 0; at <= names.size();) {
        const std::size_t end = std::min(names.find(';', at), names.size());
        if (end > at) {
            split.push_back(names.substr(at, end - at));
        }
        at = end + 1;
    }
    return split;
}

// Makes the kernels of one part of the program that no Function has made yet, so that a first
// render finds them. A kernel that fails is left to its first Function, which reports it.
void create_kernels_of_part(opencl::Context& context, const ProgramSource& source,
                            const std::string& part_kernel, cl_program program) {
    const std::uint64_t part =
        GPULibraryCache::part_key(source.text, part_kernel, source.hash, &source.build_costs);
    for (const std::string& name : kernel_names(program)) {
        // A name another part claims is created from that part's program by its Function.
        if (GPULibraryCache::part_key(source.text, name, source.hash, &source.build_costs) !=
            part) {
            continue;
        }
        const std::shared_ptr<SharedKernel> shared = shared_kernel(context, name);
        const std::lock_guard lock(shared->lock);
        if (shared->kernel) {
            continue;
        }
        try {
            create_kernel(context, *shared, program);
        } catch (const std::exception&) {
        }
    }
}

} // namespace

bool load_programs(const void* command_queue, const std::shared_ptr<const ProgramSource>& source) {
    try {
        if (!source || source->text.empty()) {
            return false;
        }
        opencl::Context context(static_cast<cl_command_queue>(const_cast<void*>(command_queue)));
        bool loaded = true;
        // In turn: the driver builds one program at a time per context, so a thread per part
        // made the load no faster, nor the first render.
        for (const std::string& kernel : GPULibraryCache::kernel_of_each_part(
                 source->text, source->hash, &source->build_costs)) {
            try {
                create_kernels_of_part(context, *source, kernel,
                                       program_for(context, kernel, "", source));
            } catch (const std::exception& error) {
                loaded = false;
                log_line(LogLevel::warning, "[GPU]",
                         "Could not load the program of " + kernel + ": " + error.what());
            }
        }
        return loaded;
    } catch (const std::exception& error) {
        log_line(LogLevel::warning, "[GPU]",
                 std::string("Could not load the programs: ") + error.what());
        return false;
    }
}

QueueDispatchWatch::QueueDispatchWatch(const void* command_queue, DispatchWatch watch)
    : m_queue(command_queue)
    , m_entry(std::make_shared<Entry>()) {
    m_entry->watch = std::move(watch);
    Watches& all = watches();
    const std::lock_guard hold(all.lock);
    all.by_queue[m_queue].push_back(m_entry);
    ++all.count;
}

QueueDispatchWatch::~QueueDispatchWatch() {
    {
        Watches& all = watches();
        const std::lock_guard hold(all.lock);
        auto& entries = all.by_queue[m_queue];
        std::erase(entries, m_entry);
        if (entries.empty()) {
            all.by_queue.erase(m_queue);
        }
        --all.count;
    }
    // A dispatch that found the entry before it was removed may be calling the watch.
    const std::lock_guard hold(m_entry->lock);
    m_entry->watch = nullptr;
}

const char* last_dispatched_kernel() noexcept {
    return g_last_dispatched.load(std::memory_order_relaxed);
}

std::size_t dispatch_shapes_seen() {
    DispatchShapes& shapes = dispatch_shapes();
    const std::lock_guard hold(shapes.lock);
    return shapes.named.size();
}

std::vector<std::string> dispatch_shapes_named() {
    DispatchShapes& shapes = dispatch_shapes();
    const std::lock_guard hold(shapes.lock);
    return shapes.named;
}

std::size_t kernels_created() {
    return g_kernels_created;
}

unsigned work_dimensions(const ComputeSize& size) {
    if (size.grid.depth != 1 || size.block.depth != 1) {
        return 3;
    }
    if (size.grid.height != 1) {
        return 2;
    }
    return size.block.height == 1 ? 1 : 2;
}

Function::Function(std::shared_ptr<Command> owner, const std::string& name, const std::string& path,
                   const std::shared_ptr<const ProgramSource>& program)
    : command(std::move(owner))
    , kernel_name(name)
    , library_path(path) {
    opencl::Context& context = command->context();
    m_shared = shared_kernel(context, kernel_name);
    const std::lock_guard lock(m_shared->lock);
    if (!m_shared->kernel) {
        create_kernel(context, *m_shared, program_for(context, kernel_name, library_path, program));
    }
    kernel = m_shared->kernel.get();
    encoder = std::make_shared<opencl::CommandEncoder>(m_shared->kernel.get(), context.device,
                                                       kernel_name);
}

void Function::enqueue(const ComputeSize& size, const Setter& setter) {
    void* event = nullptr;
    {
        const std::lock_guard lock(m_shared->lock);
        if (setter) {
            setter(*encoder);
        }
        event = enqueue_locked(size);
    }
    wait_for(event);
}

void Function::execute(const Callback& callback) {
    void* event = nullptr;
    {
        const std::lock_guard lock(m_shared->lock);
        const CommandEncoder::Size extent = callback(*encoder);
        event = enqueue_locked(encoder->ask_compute_size(extent));
    }
    wait_for(event);
}

void* Function::enqueue_locked(const ComputeSize& size) {
    opencl::Context& context = command->context();
    const size_t global[3] = {size.grid.width, size.grid.height, size.grid.depth};
    const size_t local[3] = {size.block.width, size.block.height, size.block.depth};
    const std::vector<std::shared_ptr<QueueDispatchWatch::Entry>> watching =
        watches_of(context.command_queue);
    for (const std::shared_ptr<QueueDispatchWatch::Entry>& entry : watching) {
        const std::lock_guard hold(entry->lock);
        if (entry->watch) {
            entry->watch(kernel_name);
        }
    }
    const bool watched = !watching.empty();
    const bool wait = command->wait_completed || watched;
    g_last_dispatched.store(m_shared->name.c_str(), std::memory_order_relaxed);
    if (m_shared->shapes.insert({local[0], local[1], local[2], work_dimensions(size)}).second) {
        DispatchShapes& shapes = dispatch_shapes();
        const std::lock_guard hold(shapes.lock);
        shapes.named.push_back(kernel_name + " " + std::to_string(local[0]) + "x" +
                               std::to_string(local[1]) + "x" + std::to_string(local[2]) + " " +
                               std::to_string(work_dimensions(size)) + "D");
    }
    std::shared_ptr<InFlight> flight;
    std::unique_lock<std::mutex> flight_hold;
    if (m_shared->one_queue) {
        flight = in_flight(kernel_name, local);
        flight_hold = std::unique_lock(flight->lock);
        settle(*flight, context.command_queue);
    }
    cl_event done = nullptr;
    const cl_int status = clEnqueueNDRangeKernel(context.command_queue, as_kernel(kernel),
                                                 work_dimensions(size), nullptr, global, local, 0,
                                                 nullptr, wait || flight ? &done : nullptr);
    context.last_error = status;
    opencl::check(status, "clEnqueueNDRangeKernel", [&] {
        return "Unable to enqueue kernel: " + kernel_name +
               " error code: " + std::to_string(status);
    });
    if (flight) {
        // Submitted now, so that a thread of another queue waiting for it never waits on us.
        clFlush(context.command_queue);
        flight->commands.push_back(opencl::EventHandle::retain(done));
        if (!wait) {
            clReleaseEvent(done);
            done = nullptr;
        }
    }
    return done;
}

void Function::wait_for(void* event) {
    if (!event) {
        return;
    }
    opencl::Context& context = command->context();
    const opencl::EventHandle done(static_cast<cl_event>(event));
    const cl_event events[1] = {done.get()};
    const cl_int status = clWaitForEvents(1, events);
    context.last_error = status;
    opencl::check(status, "clWaitForEvents", [&] {
        return "Unable to waiting execution of kernel: " + kernel_name +
               " error code: " + std::to_string(status);
    });
}

} // namespace morvanta::impl
