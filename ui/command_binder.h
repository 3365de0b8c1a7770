// How widgets reach the command registry: buttons bound to commands, commands run by id. The
// editor's workspace fills it with `CommandManagerBinder` (ui/workspace); tests record the calls.
#pragma once

#include <string>

class QAbstractButton;

class CommandBinder {
public:
    virtual ~CommandBinder() = default;
    // The button's clicks execute the command; its enabled state and tooltip follow it.
    virtual void bindControl(QAbstractButton* button, const std::string& commandId) = 0;
    virtual void execute(const std::string& commandId) = 0;
};
