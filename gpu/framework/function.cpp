/*
 * Ties a Command to one OpenCL kernel held in impl::Function. Size and limit queries go to its
 * encoder, while both forms of execute go to the object itself: one takes its extent from the
 * callback, the other is given a finished size.
 */
#include "gpu/framework/function.h"

#include "gpu/framework/embedded_program_source.h"
#include "gpu/opencl/impl_function.h"

namespace morvanta {

// The Command base is constructed before m_function, so m_command is ready to be passed on here.
Function::Function(const void* command_queue, const std::string& kernel_name,
                   bool wait_until_completed, const std::string& library_path)
    : Command(command_queue, wait_until_completed)
    , m_function(std::make_shared<impl::Function>(m_command, kernel_name, library_path,
                                                  embedded_program_source())) {}

Function::~Function() = default;

std::size_t Function::get_block_max_size() {
    return m_function->encoder->get_block_max_size();
}

DispatchLimits Function::get_dispatch_limits() {
    return m_function->encoder->get_dispatch_limits();
}

// The overloads narrow from texture to extent to three numbers through virtual calls, so
// overriding the last one changes the outcome of all three.
ComputeSize Function::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) {
    return ask_compute_size(CommandEncoder::Size::from_texture(texture));
}

ComputeSize Function::ask_compute_size(const CommandEncoder::Size& size) {
    return ask_compute_size(size.width, size.height, size.depth);
}

ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height, std::size_t depth) {
    return m_function->encoder->ask_compute_size(width, height, depth);
}

const std::string& Function::get_name() const {
    return m_function->kernel_name;
}

const std::string& Function::get_library_path() const {
    return m_function->library_path;
}

void Function::execute(const ArgumentCallback& callback) {
    m_function->execute(callback);
}

void Function::execute(const ComputeSize& size, const ArgumentSetter& setter) {
    m_function->enqueue(size, setter);
}

} // namespace morvanta
