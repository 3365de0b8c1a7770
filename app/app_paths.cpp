/*
 * Paths are joined as plain strings from two roots, the executable's folder and the data root.
 * Deeper helpers call the shallower ones, so a parent folder is made before its child. The
 * migration at the end leans on this: it asks for the current folders first and then moves files
 * into them.
 */
#include "app/app_paths.h"

#include "app/ensure_directory.h"
#include "platform/data_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

std::string ensured(const std::string& path) {
    ensureDirectory(path);
    return path;
}

// Only when the source exists and the target does not.
void moveFile(const QString& from, const QString& to) {
    // QFile::rename makes no folders, so the target's folder must exist. A failed move leaves the
    // source where it was, and a later migration tries it again.
    if (QFileInfo::exists(from) && !QFileInfo::exists(to)) {
        QFile::rename(from, to);
    }
}

} // namespace

std::string bundleRootPath() {
    // Needs the application object: without one Qt warns and returns an empty string, and the
    // resource paths would start at the file system's root.
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string resourcesDirPath() {
    return bundleRootPath() + "/Contents/Resources";
}

std::string iccDirPath() {
    return resourcesDirPath() + "/icc";
}

std::string iccFilePath(const std::string& fileName) {
    return iccDirPath() + "/" + fileName;
}

std::string brandedPresetsDirPath() {
    return resourcesDirPath() + "/branded_presets";
}

std::string updaterExecutablePath() {
    return bundleRootPath() + "/StockUpdater";
}

std::string logsDirPath() {
    const std::string path = morvanta::platform::dataRootPath() + "/morvanta_logs";
    if (!QDir(QString::fromStdString(path)).exists()) {
        QDir().mkpath(QString::fromStdString(path));
    }
    return ensured(path);
}

std::string logFilePath() {
    return logsDirPath() + "/zoravuzaz_plugin.log";
}

std::string presetsDirPath() {
    return ensured(morvanta::platform::dataRootPath() + "/presets");
}

std::string userPresetsDirPath() {
    return ensured(presetsDirPath() + "/user");
}

std::string importedPresetsDirPath() {
    return ensured(presetsDirPath() + "/imported");
}

std::string lastStatePresetPath() {
    return presetsDirPath() + "/last_state.mvpreset";
}

std::string settingsFilePath() {
    return morvanta::platform::dataRootPath() + "/morvanta_settings.json";
}

std::string lifecycleFilePath() {
    return morvanta::platform::dataRootPath() + "/lifecycle.json";
}

std::string favoritesFilePath() {
    return morvanta::platform::dataRootPath() + "/favorites.json";
}

void migratePresetFolders() {
    const QString root = QString::fromStdString(morvanta::platform::dataRootPath());
    // Asking for these paths creates the folders that the moves below need.
    const QString presets = QString::fromStdString(presetsDirPath());
    const QString user = QString::fromStdString(userPresetsDirPath());
    const QString imported = QString::fromStdString(importedPresetsDirPath());

    moveFile(root + "/last_state.mvpreset", presets + "/last_state.mvpreset");

    // The name filter ignores case, so a file such as Last_State.MVPRESET is listed too; the
    // comparison below ignores case to keep it out of the user folder.
    const QStringList loose =
        QDir(presets).entryList({"*.mvpreset"}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : loose) {
        if (name.compare("last_state.mvpreset", Qt::CaseInsensitive) != 0) {
            moveFile(presets + "/" + name, user + "/" + name);
        }
    }

    const QString old = root + "/imported_presets";
    if (QFileInfo(old).isDir()) {
        const QStringList files =
            QDir(old).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : files) {
            moveFile(old + "/" + name, imported + "/" + name);
        }
        // rmdir removes only an empty folder, so a file held back by a duplicate name, or a
        // subfolder, keeps the old one in place.
        QDir(root).rmdir("imported_presets");
    }
}
