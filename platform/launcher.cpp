#include "platform/launcher.h"

#include "platform/launcher_impl.h"
#include "platform/utils.h"

namespace morvanta::platform {

namespace impl {

Error Launcher::set_program(const std::string& path) {
    if (utils::check_access(path, 4).code) {
        return Error(ErrorCode::not_found);
    }
    m_program = path;
    return {};
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) {
    m_arguments = arguments;
}

void Launcher::set_callback(std::function<void(int, int)> callback) {
    m_callback = std::move(callback);
}

std::string Launcher::command_line() const {
    std::string line = m_program;
    for (const std::string& argument : m_arguments) {
        line += " \"" + argument + "\"";
    }
    return line;
}

} // namespace impl

Launcher::Launcher()
    : m_impl(impl::make_launcher()) {}

Launcher::~Launcher() = default;

Error Launcher::set_program(const std::string& path) {
    return m_impl->set_program(path);
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) {
    m_impl->set_arguments(arguments);
}

Error Launcher::run(int flag) {
    return m_impl->run(flag);
}

void Launcher::set_callback(std::function<void(int, int)> callback) {
    m_impl->set_callback(std::move(callback));
}

int Launcher::get_pid() {
    return m_impl->get_pid();
}

} // namespace morvanta::platform
