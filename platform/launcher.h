// Starts another program of the system (the profile updater) and blocks until it has ended. The
// arguments go to the program as a list, never through a shell, so no text in them is quoted or
// interpreted. One thread at a time per launcher.
#pragma once

#include "core/states/error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvanta::platform {

namespace impl {
class Launcher;
}

class LauncherProtocol {
public:
    virtual Error set_program(const std::string& path) = 0;
    virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
    virtual Error run(int flag) = 0;
    virtual void set_callback(std::function<void(int, int)> callback) = 0;
    virtual int get_pid() = 0;
    virtual ~LauncherProtocol() = default;
};

class Launcher final : public LauncherProtocol {
public:
    Launcher();
    ~Launcher() override;

    // Code 602 when the path cannot be read; the previous program stays.
    Error set_program(const std::string& path) override;
    // Replaces the previous list.
    void set_arguments(const std::vector<std::string>& arguments) override;
    // Starts the program and waits for it (the flag is not consulted). The callback gets
    // (process id, exit status), 128 + the signal number for a program ended by a signal; a
    // non-zero status is an error with code 500. A program that cannot be started gives the
    // callback (-1, -1) and code 500 "Morvanta error: CreateProcess failed for <command>".
    Error run(int flag) override;
    void set_callback(std::function<void(int, int)> callback) override;
    // Always -1: the started program's id reaches the caller through the callback.
    int get_pid() override;

private:
    std::unique_ptr<impl::Launcher> m_impl;
};

} // namespace morvanta::platform
