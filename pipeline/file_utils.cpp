/*
 * Hands a folder over to the desktop and picks the extension out of a path. Both functions work on
 * UTF-8 strings and keep no state.
 */
#include "pipeline/file_utils.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void revealInExplorer(const std::string& path) {
    // fromLocalFile turns the path into a file URL, escaping characters that a URL would otherwise
    // read as syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

std::string fileExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    // Only the bytes A to Z change, so the bytes of multi-byte UTF-8 characters pass through
    // untouched and the locale plays no part: "scan.TIF" gives "tif". A path ending in a dot gives
    // an empty string, as one without a dot does.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}
