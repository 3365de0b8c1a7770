#include "pipeline/file_utils.h"

#include "app/logger.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>

namespace fs = std::filesystem;

void ensureDirectory(const std::string& path) {
    const fs::path folder(std::u8string(path.begin(), path.end()));
    if (fs::exists(folder)) {
        if (!fs::is_directory(folder)) {
            Logger::instance().log("WARNING", "[Filesystem]",
                                   "Path exists but is not a directory:", path);
        }
        return;
    }
    try {
        if (!fs::create_directories(folder)) {
            Logger::instance().log("WARNING", "[Filesystem]", "Failed to create directory:", path);
        }
    } catch (const fs::filesystem_error& error) {
        Logger::instance().log("*ERROR*", "[Filesystem]",
                               "Filesystem error creating directory:", path, error.what());
    }
}

void revealInExplorer(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::string fileExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}
