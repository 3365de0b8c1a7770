/*
 * Forwards button bindings and command runs to the command manager, which is held by reference and
 * so must outlive this object.
 */
#include "ui/workspace/command_manager_binder.h"

#include "commands/command_manager.h"

#include <QAbstractButton>

CommandManagerBinder::CommandManagerBinder(commands::CommandManager& commands)
    : m_commands(commands) {}

void CommandManagerBinder::bindControl(QAbstractButton* button, const std::string& commandId) {
    m_commands.addControl(commandId, button);
}

void CommandManagerBinder::execute(const std::string& commandId) {
    m_commands.execute(commandId);
}
