// The editor's one top-level window: the workspace as its central widget, the saved geometry,
// and the timer that opens the host's file once processing is possible. GUI thread.
#pragma once

#include "ui/workspace/plugin_workspace.h"

#include <QMainWindow>
#include <QTimer>

#include <optional>
#include <string>

class PluginMainWindow : public QMainWindow {
    Q_OBJECT

public:
    PluginMainWindow();

    // An empty path is ignored.
    void setPendingFile(const std::string& path);
    const std::string& pendingPath() const { return m_pendingPath; }
    // Title, size and saved geometry, the style sheet and the workspace; called once.
    void buildContent(const WorkspaceServices& services);

    PluginWorkspace* workspace() const { return m_workspace; }
    const QTimer& loadTimer() const { return m_loadTimer; }
    bool isLoaded() const { return m_loaded; }

public slots:
    void loadPendingFile();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::string m_pendingPath;
    bool m_loaded = false;
    QTimer m_loadTimer;
    std::optional<WorkspaceServices> m_services;
    PluginWorkspace* m_workspace = nullptr;
};
