/*
 * Opens the one file named beforehand as soon as the window is shown and processing is ready.
 * buildContent keeps the services in m_services and makes the workspace; showEvent then starts a
 * 100 ms timer that calls loadPendingFile until the file is opened or found missing. Before
 * buildContent, the show and close events do only what Qt does by default.
 */
#include "ui/workspace/plugin_main_window.h"

#include "app/logger.h"
#include "app/style_sheet.h"
#include "app/ui_state_manager.h"
#include "app/version.h"
#include "presets/presets_manager.h"
#include "ui/main_window_tracker.h"
#include "ui/window_geometry.h"
#include "ui/workspace/editor_document_host.h"

#include <filesystem>

namespace {

constexpr const char* kTag = "[Plugin]";

} // namespace

PluginMainWindow::PluginMainWindow()
    : QMainWindow(nullptr) {
    m_loadTimer.setInterval(100);
}

void PluginMainWindow::setPendingFile(const std::string& path) {
    if (path.empty()) {
        return;
    }
    m_pendingPath = path;
    Logger::instance().log("INFO", kTag, "Pending filename set:", path);
}

void PluginMainWindow::buildContent(const WorkspaceServices& services) {
    m_services.emplace(services);
    UIStateManager& ui = services.presets.ui;
    setWindowTitle(QString::fromStdString(std::string(appTitle) + " - " + appVersionString()));
    resize(1200, 800);
    // Comes after resize, so that the default size does not overwrite a restored one.
    restoreWindowGeometry(this, ui.settings());
    followMainWindow(ui, this);
    loadStyleSheet();
    setStyleSheet(sharedStyleSheet());
    m_workspace = new PluginWorkspace(services, this);
    setCentralWidget(m_workspace);
    connect(&m_loadTimer, &QTimer::timeout, this, &PluginMainWindow::loadPendingFile);
}

void PluginMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_services) {
        return;
    }
    m_services->presets.ui.publishUiState();
    if (!m_loaded) {
        // A start that finds the device and the film profiles ready opens the photo at once,
        // not a timer's period later; the timer tries again until they are.
        m_loadTimer.start();
        QTimer::singleShot(0, this, &PluginMainWindow::loadPendingFile);
    }
}

void PluginMainWindow::closeEvent(QCloseEvent* event) {
    if (m_services) {
        saveWindowGeometry(this, m_services->presets.ui.settings());
    }
    QMainWindow::closeEvent(event);
}

void PluginMainWindow::loadPendingFile() {
    // A single shot queued by another show event can arrive after the load; ending here keeps the
    // file from being opened twice.
    if (m_loaded) {
        m_loadTimer.stop();
        return;
    }
    // The timer keeps running on this return, so the next tick tries again, also while no path is
    // set.
    if (!m_services || m_pendingPath.empty() ||
        !m_services->presets.document.ensureProcessingReady()) {
        return;
    }
    // Stopped before the check, so a missing file is reported once and not every 100 ms. m_loaded
    // stays false in that case, and the next show event tries again.
    m_loadTimer.stop();
    std::error_code error;
    const std::filesystem::path path(m_pendingPath);
    // The error_code overload does not throw: a path that cannot be examined counts as missing,
    // and so does a directory.
    if (!std::filesystem::is_regular_file(path, error)) {
        Logger::instance().log("*ERROR*", kTag, "File does not exist:", m_pendingPath);
        m_services->presets.document.reportOpenFailure(m_pendingPath);
        return;
    }
    Logger::instance().log("INFO", kTag, "Loading image:", m_pendingPath);
    m_services->presets.presets.get_all_presets();
    m_services->presets.document.initPluginEdit(m_pendingPath);
    m_loaded = true;
    Logger::instance().log("INFO", kTag, "Image initialization complete");
}
