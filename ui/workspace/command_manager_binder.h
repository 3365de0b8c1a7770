// The widgets' way to the command registry the workspace is handed. GUI thread.
#pragma once

#include "ui/command_binder.h"

namespace commands {
class CommandManager;
}

class CommandManagerBinder final : public CommandBinder {
public:
    explicit CommandManagerBinder(commands::CommandManager& commands);
    void bindControl(QAbstractButton* button, const std::string& commandId) override;
    void execute(const std::string& commandId) override;

private:
    commands::CommandManager& m_commands;
};
