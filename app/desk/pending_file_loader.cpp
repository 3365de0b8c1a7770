/*
 * A repeating timer calls loadPendingFile until a path is set and processing is ready. A
 * successful load sets `m_loaded`, which ends the polling and keeps a later start from loading
 * again. Showing the window more than once therefore opens the image only once.
 */
#include "app/desk/pending_file_loader.h"

#include "app/edit_manager.h"
#include "app/logger.h"
#include "app/processing_guard.h"
#include "presets/presets_manager.h"

#include <filesystem>

namespace {

constexpr int kPollMs = 100;

} // namespace

PendingFileLoader::PendingFileLoader(QObject* parent)
    : QObject(parent) {
    connect(&m_loadTimer, &QTimer::timeout, this, &PendingFileLoader::loadPendingFile);
}

void PendingFileLoader::setPendingFile(const std::string& path) {
    if (path.empty()) {
        return;
    }
    m_pendingPath = path;
    Logger::instance().log("INFO", "[Plugin]", "Pending filename set:", path);
}

void PendingFileLoader::start() {
    if (!m_loaded) {
        m_loadTimer.start(kPollMs);
    }
}

void PendingFileLoader::loadPendingFile() {
    if (m_loaded) {
        m_loadTimer.stop();
        return;
    }
    // The path is tested first, so no GPU or profile prompt appears while there is nothing to
    // open. The timer keeps running and asks again.
    if (m_pendingPath.empty() || !ensureProcessingReady()) {
        return;
    }
    // Stopped before the file is checked, so a missing file is logged once and not at each tick;
    // `m_loaded` stays false then, and another start polls again.
    m_loadTimer.stop();
    std::error_code error;
    if (!std::filesystem::is_regular_file(m_pendingPath, error)) {
        Logger::instance().log("*ERROR*", "[Plugin]", "File does not exist:", m_pendingPath);
        return;
    }
    Logger::instance().log("INFO", "[Plugin]", "Loading image:", m_pendingPath);
    PresetsManager::instance().ensure_loaded();
    EditManager::instance().init_plugin_edit(m_pendingPath);
    m_loaded = true;
    Logger::instance().log("INFO", "[Plugin]", "Image initialization complete");
}
