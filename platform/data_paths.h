// Where the program keeps its per-user data: the data root and the folders under it. Paths are
// UTF-8 with "/" separators; the folder functions create their folder when it is missing.
#pragma once

#include <string>

namespace morvanta::platform {

// Names the data root's last folder (the shared film data of the editor and the updater).
inline constexpr const char* appGroupId = "com.morvanta.film";
// The per-user profile container shared by both programs.
inline constexpr const char* userContainerId = "com.morvanta.desk.v1";

// What the data root is derived from; empty fields are unset.
struct DataRootSources {
    std::string user_local;    // MORVANTA_USER_LOCAL
    std::string xdg_data_home; // XDG_DATA_HOME
    std::string home;          // HOME
};

// MORVANTA_USER_LOCAL when set and not empty, else an absolute XDG_DATA_HOME (the XDG rules
// ignore a relative one), else HOME + "/.local/share"; empty when none is known.
std::string resolveUserLocalPath(const DataRootSources& sources);

// The sources as the environment has them now; HOME falls back to the account's home folder.
DataRootSources dataRootSourcesFromEnvironment();

// Reads the environment once and keeps the result for every later path. Called at start-up (and
// by tests after they change the environment); the first path asked for calls it when nobody did.
std::string initDataPaths();

// The folder the data root lives in (see resolveUserLocalPath).
std::string userLocalPath();

// userLocalPath + "/morvanta/" + appGroupId; created when missing.
std::string dataRootPath();

// dataRootPath + "/gpu_cache"; created with its parents when missing. Failures to create a folder
// do not stop the caller: the path is returned anyway.
std::string gpuCacheDirPath();

// gpuCacheDirPath, also written to the log as "GPU program cache: <path>".
std::string gpuCacheDirPathPrinted();

} // namespace morvanta::platform
