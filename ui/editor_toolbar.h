// The bar across the top of the editor: panel switches, Preferences and Help on the left, the
// view switches in the middle, the history buttons with Close and Apply on the right. It mirrors
// the checked states from the UI state and shows the update hint. GUI thread.
#pragma once

#include "app/ui_state.h"
#include "ui/base_toolbar.h"
#include "ui/command_binder.h"

#include <string>

class IconButton;
class UIStateManager;
class UpdateCheckService;
class QAbstractButton;
class QMenu;
class QPushButton;

// The toolbar's way to the commands and the UI state store; the workspace fills it.
class ToolbarHost : public CommandBinder {
public:
    // Writes the flag into the UI state and publishes it.
    virtual void publishPreview(bool preview) = 0;
    virtual void publishZoomMode(int mode) = 0;
};

// The toolbar's host over the commands it is given and the UI state store.
class StoreToolbarHost : public ToolbarHost {
public:
    StoreToolbarHost(UIStateManager& uiState, CommandBinder& commands);
    void bindControl(QAbstractButton* button, const std::string& commandId) override;
    void execute(const std::string& commandId) override;
    void publishPreview(bool preview) override;
    void publishZoomMode(int mode) override;

private:
    UIStateManager& m_uiState;
    CommandBinder& m_commands;
};

class EditorToolbar : public BaseToolbar {
    Q_OBJECT

public:
    EditorToolbar(ToolbarHost* host, QWidget* parent = nullptr);

    // Runs on every UI state emission.
    void mirrorUiState(const UIState& state);
    // Mirrors every UI state emission and shows the update hint the service reports; the
    // subscription ends with the toolbar.
    void followStores(UIStateManager& uiState, UpdateCheckService& updates);

    IconButton* preferencesButton() const { return m_preferences; }
    IconButton* helpButton() const { return m_help; }
    IconButton* leftPanelButton() const { return m_leftPanel; }
    IconButton* toolsPanelButton() const { return m_toolsPanel; }
    IconButton* previewButton() const { return m_preview; }
    IconButton* zoomButton() const { return m_zoom; }
    IconButton* inspectorButton() const { return m_inspector; }
    IconButton* clippingButton() const { return m_clipping; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* applyButton() const { return m_apply; }
    QMenu* helpMenu() const { return m_helpMenu; }

public slots:
    void handleUpdateStateChanged(bool available);

private:
    void openHelpMenu();

    ToolbarHost* m_host = nullptr;
    IconButton* m_preferences = nullptr;
    IconButton* m_help = nullptr;
    IconButton* m_leftPanel = nullptr;
    IconButton* m_toolsPanel = nullptr;
    IconButton* m_preview = nullptr;
    IconButton* m_zoom = nullptr;
    IconButton* m_inspector = nullptr;
    IconButton* m_clipping = nullptr;
    IconButton* m_resetAll = nullptr;
    IconButton* m_lastSettings = nullptr;
    IconButton* m_undo = nullptr;
    IconButton* m_redo = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_apply = nullptr;
    QMenu* m_helpMenu = nullptr;
};
