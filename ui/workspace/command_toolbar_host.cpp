/*
 * Passes the toolbar's commands to the command manager and its preview and zoom choices to the UI
 * state. Both targets are held by reference and must outlive the host.
 */
#include "ui/workspace/command_toolbar_host.h"

#include "app/commands/command_manager.h"
#include "app/ui_state_manager.h"

#include <QAbstractButton>

CommandToolbarHost::CommandToolbarHost(commands::CommandManager& commands, UIStateManager& ui)
    : m_commands(commands)
    , m_ui(ui) {}

void CommandToolbarHost::bindControl(QAbstractButton* button, const std::string& commandId) {
    m_commands.addControl(commandId, button);
}

void CommandToolbarHost::execute(const std::string& commandId) {
    m_commands.execute(commandId, {});
}

void CommandToolbarHost::publishPreview(bool preview) {
    // Written before publishUiState, so the new value is already in the settings when the state is
    // published.
    m_ui.settings().settings().ui.editor.preview = preview;
    m_ui.publishUiState();
}

void CommandToolbarHost::publishZoomMode(int mode) {
    m_ui.settings().settings().ui.editor.zoomMode = mode;
    m_ui.publishUiState();
}
