// Owns every registered command, keyed by its identifier. GUI thread.
#pragma once

#include "commands/command.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace commands {

using CommandMap = std::unordered_map<std::string, std::shared_ptr<Command>>;

// Final, since its owner destroys it as this type.
class CommandContainer final {
public:
    explicit CommandContainer(CommandHost* host);
    virtual void createCommands();
    // Sets every command that has an enabling predicate from it.
    virtual void updateEnabledStates();
    // Empty, with one log line, when the identifier is not registered.
    std::shared_ptr<Command> find(const std::string& id) const;

    CommandMap& map() { return m_map; }
    const CommandMap& map() const { return m_map; }
    CommandHost* host() const { return m_host; }

private:
    CommandHost* m_host;
    CommandMap m_map;
};

} // namespace commands
