// The commands the editor registers, in registration order: 28 common ones, then Apply and
// Cancel. Their predicates read the host's live state at each refresh. GUI thread.
#pragma once

#include "commands/command_container.h"

namespace commands {

void addCommonCommandsTo(CommandMap& map, CommandHost& host);
void addZoravuzazCommandsTo(CommandMap& map, CommandHost& host);
// Both, in that order; a later registration of an identifier replaces the earlier one.
void registerAllCommands(CommandMap& map, CommandHost& host);

} // namespace commands
