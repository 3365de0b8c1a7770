/*
 * Resolves the kernel's link to the running executable and cuts off the file name, leaving its
 * folder.
 */
#include "platform/program_directory.h"

#include <filesystem>
#include <system_error>

namespace morvanta::platform {

std::string program_directory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

} // namespace morvanta::platform
