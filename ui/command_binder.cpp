/*
 * Passes the binder's calls straight on to the shared command manager and keeps no state of its
 * own.
 */
#include "ui/command_binder.h"

#include "commands/command_manager.h"

#include <QAbstractButton>

void CommandManagerBinder::bindControl(QAbstractButton* button, const std::string& commandId) {
    commands::CommandManager::instance().addControl(commandId, button);
}

void CommandManagerBinder::execute(const std::string& commandId) {
    commands::CommandManager::instance().execute(commandId);
}
