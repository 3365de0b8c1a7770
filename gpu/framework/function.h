// A Command that owns one kernel function of the OpenCL program. Constructing it finds or builds
// the program of its context and creates the kernel; failures throw
// std::runtime_error out of the constructor.
#pragma once

#include "gpu/framework/command.h"

#include <functional>
#include <string>

namespace morvanta {

namespace impl {
struct Function;
} // namespace impl

class Function : public Command {
public:
    // Sets the arguments and returns the extent of the dispatch.
    using ArgumentCallback = std::function<CommandEncoder::Size(CommandEncoder&)>;
    using ArgumentSetter = std::function<void(CommandEncoder&)>;

    // An empty library path means the program the application carries.
    Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
             const std::string& library_path);
    ~Function() override;

    virtual std::size_t get_block_max_size();
    // What the work-group rule of ask_compute_size serves (gpu/opencl/command_encoder.h).
    virtual DispatchLimits get_dispatch_limits();
    virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture);
    virtual ComputeSize ask_compute_size(const CommandEncoder::Size& size);
    virtual ComputeSize ask_compute_size(std::size_t width, std::size_t height, std::size_t depth);

    const std::string& get_name() const;
    const std::string& get_library_path() const;

    // The callback sets the arguments; the dispatch covers the extent it returns. The callback
    // runs under the kernel object's lock and must not dispatch a Function of the same kernel.
    void execute(const ArgumentCallback& callback);
    // Dispatches at once with the given size; the setter runs under the kernel object's lock first.
    void execute(const ComputeSize& size, const ArgumentSetter& setter);

private:
    std::shared_ptr<impl::Function> m_function;
};

} // namespace morvanta
