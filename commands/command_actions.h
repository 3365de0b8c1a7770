// What the commands do when they run: each action reads and changes the application through the
// host, asks the user through its dialogs and shows failures as error messages. GUI thread.
#pragma once

#include "commands/command.h"

#include <string>

namespace commands {

// The file name proposed for exporting a preset: its caption (a default when empty) with the
// characters no file name may hold replaced by "_", plus ".mvpreset".
std::string exportFileName(const std::string& caption);

void resetAllEdits(CommandHost& host);
void restoreLastSession(CommandHost& host);
void createPresetFromEdits(CommandHost& host);
void saveNewUserPreset(CommandHost& host, const std::string& presetName,
                       const std::string& authorName);
void exportPreset(CommandHost& host, const CommandArgs& args);
void importPreset(CommandHost& host);
void renamePreset(CommandHost& host, const CommandArgs& args);
void rewritePreset(CommandHost& host, const CommandArgs& args);
void deletePreset(CommandHost& host, const CommandArgs& args);
void toggleFavoritePreset(CommandHost& host);
void toggleFunctionPanel(CommandHost& host);
void toggleToolsPanel(CommandHost& host);
void toggleInspector(CommandHost& host);
void toggleClipping(CommandHost& host);
void startCompareOriginal(CommandHost& host);
void stopCompareOriginal(CommandHost& host);
void openOnlineManual(CommandHost& host);
void reloadFilmProfiles(CommandHost& host);

// Where the online manual lives.
inline constexpr const char* kOnlineManualUrl = "https://morvanta.example/manual";

} // namespace commands
