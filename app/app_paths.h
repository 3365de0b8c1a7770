// The editor's files in the per-user data root: logs and the settings files. Each function
// builds its path anew (the data root comes from platform/data_paths.h); the folder functions
// create their folder when it is missing.
#pragma once

#include <string>

// dataRootPath + "/morvanta_logs"; created when missing.
std::string logsDirPath();
// logsDirPath + "/zoravuzaz_plugin.log".
std::string logFilePath();
// dataRootPath + "/morvanta_settings.json".
std::string settingsFilePath();
// dataRootPath + "/lifecycle.json".
std::string lifecycleFilePath();
// dataRootPath + "/favorites.json".
std::string favoritesFilePath();
