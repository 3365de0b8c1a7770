// The toolbar's way to the command registry and the UI state store.
#pragma once

#include "ui/editor_toolbar.h"

class UIStateManager;
namespace commands {
class CommandManager;
}

class CommandToolbarHost : public ToolbarHost {
public:
    CommandToolbarHost(commands::CommandManager& commands, UIStateManager& ui);

    void bindControl(QAbstractButton* button, const std::string& commandId) override;
    void execute(const std::string& commandId) override;
    void publishPreview(bool preview) override;
    void publishZoomMode(int mode) override;

private:
    commands::CommandManager& m_commands;
    UIStateManager& m_ui;
};
