#include "platform/program_directory.h"

#include "core/states/profile_list_repository.h"

#include <filesystem>
#include <system_error>

namespace morvanta::platform {

std::string program_directory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

namespace {

// Start-up may still set another folder; until it does, the repositories look beside the
// program.
const struct ApplicationDirOnLoad {
    ApplicationDirOnLoad() {
        if (states::application_dir().empty()) {
            states::set_application_dir(program_directory());
        }
    }
} g_application_dir_on_load;

} // namespace

} // namespace morvanta::platform

// Named to the linker by every program that links this library, so that the object above is
// always part of it.
extern "C" {
int morvanta_platform_application_dir_set = 1;
}
