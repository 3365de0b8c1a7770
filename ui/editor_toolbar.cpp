/*
 * Lays out the editor's top bar and moves UI state around a loop. Clicks leave through the host,
 * as bound commands and, for preview and zoom, also as values that StoreToolbarHost writes into
 * the settings and publishes. Once followStores has been called, each state emission comes back
 * through mirrorUiState, which sets the checked marks again, so the published state has the last
 * word over a click. The host is used in the constructor and on later clicks, so it must not be
 * null and must outlive the toolbar.
 */
#include "ui/editor_toolbar.h"

#include "app/ui_state_manager.h"
#include "app/update_check_service.h"
#include "ui/icon_button.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

StoreToolbarHost::StoreToolbarHost(UIStateManager& uiState, CommandBinder& commands)
    : m_uiState(uiState)
    , m_commands(commands) {}

void StoreToolbarHost::bindControl(QAbstractButton* button, const std::string& commandId) {
    m_commands.bindControl(button, commandId);
}

void StoreToolbarHost::execute(const std::string& commandId) {
    m_commands.execute(commandId);
}

void StoreToolbarHost::publishPreview(bool preview) {
    // publishUiState is given no value, so the field has to be written before it is called.
    m_uiState.settings().settings().ui.editor.preview = preview;
    m_uiState.publishUiState();
}

void StoreToolbarHost::publishZoomMode(int mode) {
    m_uiState.settings().settings().ui.editor.zoomMode = mode;
    m_uiState.publishUiState();
}

EditorToolbar::EditorToolbar(ToolbarHost* host, QWidget* parent)
    : BaseToolbar(parent)
    , m_host(host) {
    // Makes each button a child of the toolbar, which therefore deletes it. Checkable ones flip
    // their own mark on a click, before the clicked handlers run.
    const auto icon = [this](const char* id, bool checkable) {
        auto* button = new IconButton("iconButton44", id, this);
        button->setCheckable(checkable);
        return button;
    };
    m_preferences = icon("settingsButton", false);
    m_help = icon("helpButton", false);
    m_help->setObjectName("HelpButton");
    m_help->setToolTip("Help");
    m_leftPanel = icon("panelLeftButton", true);
    m_toolsPanel = icon("panelRightButton", true);
    m_preview = icon("previewButton", true);
    m_preview->setObjectName("PreviewOriginalButton");
    m_zoom = icon("zoomButton", true);
    m_inspector = icon("histogramButton", true);
    m_clipping = icon("clippingButton", true);
    m_resetAll = icon("resetAllButton", false);
    m_lastSettings = icon("lastSettingsButton", false);
    m_undo = icon("undoButton", false);
    m_redo = icon("redoButton", false);
    m_close = new QPushButton("Close", this);
    m_apply = new QPushButton("Apply", this);
    m_apply->setObjectName("ApplyEditsButton");

    m_leftLayout->addSpacing(4);
    for (QWidget* button : {m_preferences, m_help, m_leftPanel, m_toolsPanel}) {
        m_leftLayout->addWidget(button);
    }
    // The stretches push the left group to the left edge, hold the centre group between two of
    // them and push the right group to the right edge.
    m_leftLayout->addStretch();
    m_centreLayout->addStretch();
    for (QWidget* button : {m_preview, m_zoom, m_inspector, m_clipping}) {
        m_centreLayout->addWidget(button);
    }
    m_centreLayout->addSpacing(8);
    m_centreLayout->addStretch();
    m_rightLayout->addStretch();
    for (QWidget* button : {m_resetAll, m_lastSettings, m_undo, m_redo}) {
        m_rightLayout->addWidget(button);
    }
    m_rightLayout->addSpacing(4);
    m_rightLayout->addWidget(m_close);
    m_rightLayout->addSpacing(2);
    m_rightLayout->addWidget(m_apply);
    m_rightLayout->addSpacing(4);

    const std::pair<QAbstractButton*, const char*> bindings[] = {
        {m_leftPanel, "ck.editor.view.FunctionPanel"},
        {m_toolsPanel, "ck.editor.view.ToolsPanel"},
        {m_preferences, "ck.global.ShowSettings"},
        {m_zoom, "ck.editor.view.FixedZoom"},
        {m_preview, "ck.editor.view.ShowPreview"},
        {m_undo, "ck.editor.edit.Undo"},
        {m_redo, "ck.editor.edit.Redo"},
        {m_resetAll, "ck.editor.edit.ResetAll"},
        {m_lastSettings, "ck.editor.edit.RestoreLastSession"},
        {m_inspector, "ck.editor.view.SwitchInspector"},
        {m_clipping, "ck.editor.view.SwitchClipping"},
        {m_close, "ck.editor.CancelPluginEdits"},
        {m_apply, "ck.editor.ApplyPluginEdits"},
    };
    // Help is not in the table: it opens a menu, whose entries run their commands through execute.
    for (const auto& [button, command] : bindings) {
        m_host->bindControl(button, command);
    }

    m_helpMenu = new QMenu(this);
    m_helpMenu->addAction("Keyboard Shortcuts")->setData("ck.global.ShowHotkeys");
    m_helpMenu->addAction("Quick Guide")->setData("ck.global.ShowQuickGuide");
    connect(m_help, &QPushButton::clicked, this, &EditorToolbar::openHelpMenu);
    // The button has already flipped when clicked arrives, so isChecked is the newly wanted value.
    connect(m_preview, &QPushButton::clicked, this,
            [this] { m_host->publishPreview(m_preview->isChecked()); });
    // Checked publishes 1 (fit) and unchecked 2 (one to one). From a custom zoom, 3, the button
    // shows unchecked, so the next click checks it and publishes 1.
    connect(m_zoom, &QPushButton::clicked, this,
            [this] { m_host->publishZoomMode(m_zoom->isChecked() ? 1 : 2); });
}

// Uses setChecked, which does not emit clicked, so mirroring a state never publishes it again.
void EditorToolbar::mirrorUiState(const UIState& state) {
    const UIState::Editor& editor = state.editor;
    // Comparing with the original shows the preview as off while the stored preview flag stays as
    // it was.
    const bool preview = editor.preview && !editor.compareOriginal;
    m_preview->setChecked(preview);
    m_zoom->setChecked(editor.zoomMode == 1);
    m_leftPanel->setChecked(!editor.panels.function.empty());
    m_toolsPanel->setChecked(!editor.panels.tools.empty());
    m_inspector->setChecked(editor.panels.histogram);
    // Clipping needs the effective preview and editor mode 0. With preview and compareOriginal
    // both true, the button is disabled and unchecked, yet settings.clipping keeps its value and
    // shows again when the comparison ends.
    const bool clippingAvailable = preview && editor.editorMode == 0;
    m_clipping->setEnabled(clippingAvailable);
    m_clipping->setChecked(clippingAvailable && state.settings.clipping);
}

void EditorToolbar::followStores(UIStateManager& uiState, UpdateCheckService& updates) {
    m_subscriptions.add(uiState.uiStateObservable().subscribe(
        [this](const UIState& state) { mirrorUiState(state); }));
    connect(&updates, &UpdateCheckService::updateStateChanged, this,
            &EditorToolbar::handleUpdateStateChanged);
}

void EditorToolbar::handleUpdateStateChanged(bool available) {
    m_preferences->setProperty("updateAvailable", available);
    // A style sheet does not look at a changed dynamic property again by itself; unpolish and
    // polish make it match its selectors anew.
    m_preferences->style()->unpolish(m_preferences);
    m_preferences->style()->polish(m_preferences);
}

void EditorToolbar::openHelpMenu() {
    // Opens at the button's bottom left corner and blocks until the menu closes; the result is
    // null when nothing was chosen.
    const QAction* chosen = m_helpMenu->exec(m_help->mapToGlobal(QPoint(0, m_help->height())));
    if (chosen != nullptr) {
        m_host->execute(chosen->data().toString().toStdString());
    }
}
