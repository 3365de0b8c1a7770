// Xvfb for tests that need a real X server: started on a display number it picks itself
// (-displayfd) and ended with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace morvanta::testing {

class XServer {
public:
    // `screen` as Xvfb takes it, e.g. "320x240x24".
    explicit XServer(const char* screen = "320x240x24") {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        // No reset when a client leaves: a reset writes the display number again, and the
        // server dies when that write fails.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                              screen, "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char number[16]{};
        const ssize_t got = m_pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        m_reader = fds[0];
        if (got > 0) {
            m_display = ":" + std::string(number, number + got - (number[got - 1] == '\n'));
        }
    }
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader >= 0) {
            close(m_reader);
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    // Kept open while the server runs, so that a later write of the number never meets a
    // closed pipe.
    int m_reader = -1;
    std::string m_display;
};

} // namespace morvanta::testing
