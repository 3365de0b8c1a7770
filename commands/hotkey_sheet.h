// The rows of the shortcut sheet: every command with a hotkey and a description, grouped by
// category in the sheet's fixed order, then other categories in text order. GUI thread.
#pragma once

#include "commands/command_container.h"
#include "commands/hotkey.h"

#include <vector>

namespace commands {

std::vector<HotkeySheetGroup> buildHotkeySheetRows(const CommandMap& commands);

} // namespace commands
