#include "app/app_paths.h"

#include "platform/data_paths.h"
#include "platform/utils.h"

std::string logsDirPath() {
    std::string path = morvanta::platform::dataRootPath() + "/morvanta_logs";
    // A folder that cannot be made shows when the log file does not open.
    morvanta::utils::create_directories(path);
    return path;
}

std::string logFilePath() {
    return logsDirPath() + "/zoravuzaz_plugin.log";
}

std::string settingsFilePath() {
    return morvanta::platform::dataRootPath() + "/morvanta_settings.json";
}

std::string lifecycleFilePath() {
    return morvanta::platform::dataRootPath() + "/lifecycle.json";
}

std::string favoritesFilePath() {
    return morvanta::platform::dataRootPath() + "/favorites.json";
}
