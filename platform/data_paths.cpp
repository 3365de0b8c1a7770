/*
 * Finds the folder for per-user data and creates the folders below it. The root is kept in a
 * process-wide optional behind a mutex, and each folder function extends the path of the one
 * before it.
 */
#include "platform/data_paths.h"

#include "core/states/log_sink.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace morvanta::platform {
namespace {

std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set by initDataPaths; guarded by rootMutex.
std::optional<std::string>& resolvedRoot() {
    static std::optional<std::string> root;
    return root;
}

std::string ensureFolder(std::string path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        std::filesystem::create_directories(path, error);
    }
    return path;
}

} // namespace

std::string resolveUserLocalPath(const DataRootSources& sources) {
    if (!sources.user_local.empty()) {
        return sources.user_local;
    }
    if (!sources.xdg_data_home.empty() && sources.xdg_data_home.front() == '/') {
        return sources.xdg_data_home;
    }
    if (sources.home.empty()) {
        return {};
    }
    return sources.home + "/.local/share";
}

std::string initDataPaths() {
    std::string root = resolveUserLocalPath(dataRootSourcesFromEnvironment());
    const std::lock_guard lock(rootMutex());
    // An empty result is stored too: the optional then has a value, so userLocalPath does not read
    // the environment again.
    resolvedRoot() = root;
    return root;
}

std::string userLocalPath() {
    {
        const std::lock_guard lock(rootMutex());
        if (resolvedRoot()) {
            return *resolvedRoot();
        }
    }
    // The inner block has released the mutex, which initDataPaths locks itself; holding it here
    // would deadlock. Two first callers may both resolve the root, and the later result is kept.
    return initDataPaths();
}

std::string dataRootPath() {
    return ensureFolder(userLocalPath() + "/morvanta/" + appGroupId);
}

std::string gpuCacheDirPath() {
    return ensureFolder(dataRootPath() + "/gpu_cache");
}

std::string gpuCacheDirPathPrinted() {
    std::string path = gpuCacheDirPath();
    log_line(LogLevel::info, "[GPU]", "GPU program cache: " + path);
    return path;
}

} // namespace morvanta::platform
