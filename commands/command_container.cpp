/*
 * Fills the command map, refreshes enabled states from the commands' own predicates and looks
 * commands up by identifier. createCommands has to run before the other two are of use: on an
 * empty map find logs and returns null.
 */
#include "commands/command_container.h"

#include "app/logger.h"
#include "commands/command_table.h"

namespace commands {

CommandContainer::CommandContainer(CommandHost* host)
    : m_host(host) {}

void CommandContainer::createCommands() {
    // Dereferences the host, which must not be null by now.
    registerAllCommands(m_map, *m_host);
}

void CommandContainer::updateEnabledStates() {
    for (auto& [id, command] : m_map) {
        if (command->descriptor().isEnabled) {
            command->setEnabled(command->descriptor().isEnabled());
        }
    }
}

std::shared_ptr<Command> CommandContainer::find(const std::string& id) const {
    const auto it = m_map.find(id);
    if (it != m_map.end()) {
        return it->second;
    }
    Logger::instance().log("*ERROR*", "[Commander]", "Command not found:", id);
    return nullptr;
}

} // namespace commands
