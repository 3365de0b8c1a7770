// The implementation side of Launcher: the fields every system keeps and the start-and-wait
// each system file provides. Included only by the platform library's sources.
#pragma once

#include "core/states/error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::platform::impl {

class Launcher {
public:
    virtual ~Launcher() = default;

    Error set_program(const std::string& path);
    void set_arguments(const std::vector<std::string>& arguments);
    void set_callback(std::function<void(int, int)> callback);
    int get_pid() const { return m_pid; }
    virtual Error run(int flag) = 0;

protected:
    // The program followed by each argument in double quotes, for messages.
    std::string command_line() const;

    std::string m_program;
    std::vector<std::string> m_arguments;
    int m_pid = -1;
    std::function<void(int, int)> m_callback;
};

std::unique_ptr<Launcher> make_launcher();

} // namespace morvanta::platform::impl
