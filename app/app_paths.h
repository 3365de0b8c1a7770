// Where the editor reads and writes: its resources beside the executable and its files in the
// per-user data root (platform/data_paths.h). Each function builds its path anew as UTF-8 with
// "/" separators; the data-root folder functions create their folder when it is missing and
// return the path even when that fails. Any thread.
#pragma once

#include <string>

// The executable's folder and the read-only resources below it (never created).
std::string bundleRootPath();
std::string resourcesDirPath();                       // + "/Contents/Resources"
std::string iccDirPath();                             // resources + "/icc"
std::string iccFilePath(const std::string& fileName); // icc + "/" + fileName
std::string brandedPresetsDirPath();                  // resources + "/branded_presets"
std::string updaterExecutablePath();                  // the updater beside the editor

// Below the data root.
std::string logsDirPath();            // "/morvanta_logs"
std::string logFilePath();            // logs + "/zoravuzaz_plugin.log"
std::string presetsDirPath();         // "/presets"
std::string userPresetsDirPath();     // presets + "/user"
std::string importedPresetsDirPath(); // presets + "/imported"
std::string lastStatePresetPath();    // presets + "/last_state.mvpreset"
std::string settingsFilePath();       // "/morvanta_settings.json"
std::string lifecycleFilePath();      // "/lifecycle.json"
std::string favoritesFilePath();      // "/favorites.json"

// Moves preset files of earlier layouts into the current folders: the last-state preset from the
// data root, loose presets into "user", the old "imported_presets" folder into "imported". A
// file never replaces one already at the target; failures are ignored.
void migratePresetFolders();
