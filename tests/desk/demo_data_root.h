// A desk test's data root: made fresh in the shared folder beside the GPU program cache that runs
// keep, holding a copy of the demo container, and set as the process's data root.
#pragma once

#include "platform/data_paths.h"

#include <stdlib.h>

#include <filesystem>

namespace morvanta::test {

inline void makeDemoDataRoot(const std::filesystem::path& shared, const std::filesystem::path& root,
                             const std::filesystem::path& demo) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root / "morvanta" / "com.morvanta.film");
    fs::create_directories(shared / "gpu_cache");
    fs::create_directory_symlink(shared / "gpu_cache",
                                 root / "morvanta" / "com.morvanta.film" / "gpu_cache");
    fs::copy(demo / "morvanta" / "com.morvanta.desk.v1", root / "morvanta" / "com.morvanta.desk.v1",
             fs::copy_options::recursive);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
}

} // namespace morvanta::test
