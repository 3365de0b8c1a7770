// POSIX: posix_spawn with the argument list and the caller's environment, then waitpid for the
// end. Nothing passes through a shell.
#include "platform/launcher_impl.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace morvanta::platform::posix {

class Launcher final : public impl::Launcher {
public:
    Error run(int) override {
        std::vector<char*> argv;
        argv.push_back(m_program.data());
        for (std::string& argument : m_arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        pid_t pid = -1;
        const int started = m_program.empty() ? ENOENT
                                              : posix_spawn(&pid, m_program.c_str(), nullptr,
                                                            nullptr, argv.data(), environ);
        if (started != 0) {
            if (m_callback) {
                m_callback(-1, -1);
            }
            return Error(ErrorCode::unsuccessful_reply,
                         format_error_text("CreateProcess failed for %s", command_line().c_str()));
        }

        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        const int exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                     : -1;
        if (m_callback) {
            m_callback(pid, exitStatus);
        }
        if (exitStatus == 0) {
            return {};
        }
        return Error(ErrorCode::unsuccessful_reply,
                     WIFSIGNALED(status) ? format_error_text("%s was ended by signal %d",
                                                             m_program.c_str(), WTERMSIG(status))
                                         : format_error_text("%s exited with status %d",
                                                             m_program.c_str(), exitStatus));
    }
};

} // namespace morvanta::platform::posix

namespace morvanta::platform::impl {

std::unique_ptr<Launcher> make_launcher() {
    return std::make_unique<posix::Launcher>();
}

} // namespace morvanta::platform::impl
