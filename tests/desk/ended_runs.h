// The desk tests' data roots live in the build folder, one per process; the stores save at exit,
// after any clean-up of their own, so each run removes what ended runs left.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvanta::test {

// Removes the folders "<prefix><pid>" in `shared` whose process has ended.
inline void removeEndedRuns(const std::filesystem::path& shared, const std::string& prefix) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(shared, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && ::kill(std::atoi(name.c_str() + prefix.size()), 0) != 0) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
}

} // namespace morvanta::test
