/*
 * Settles the look of the whole application once, at construction, from files in the Qt resources.
 * The primary screen's pixel ratio selects a main sheet and a supplement; only if the main sheet
 * cannot be opened do the Fusion style, the dark palette and the built-in tooltip sheet take its
 * place.
 */
#include "updater/ui/application.h"

#include <QFile>
#include <QIcon>
#include <QScreen>
#include <QStyleFactory>

namespace morvanta::updater {

namespace {

// `opened` tells a missing file from an empty one, as both give an empty string.
QString readSheet(const QString& path, bool* opened) {
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString Application::mainSheetPath(qreal ratio) {
    return ratio > 2.0 ? ":/css/stylesheet@2x.qss" : ":/css/stylesheet.qss";
}

// The threshold is lower than the main sheet's: a ratio of 1.5 or 2.0 takes this @2x sheet with
// the plain main one, while 2.5 takes both @2x sheets.
QString Application::supplementarySheetPath(qreal ratio) {
    return ratio > 1.0 ? ":/assets/stylesheet@2x.qss" : ":/assets/stylesheet.qss";
}

QPalette Application::darkPalette() {
    QPalette palette;
    const QColor text(227, 227, 227);
    palette.setColor(QPalette::Base, QColor(43, 43, 43));
    palette.setColor(QPalette::Window, QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    palette.setColor(QPalette::ToolTipBase, text);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(53, 53, 53));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // setColor without a group writes every group, so this override has to follow the ButtonText
    // line above.
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(53, 53, 53));
    return palette;
}

Application::Application(int& argc, char** argv, const QString& windowTitle,
                         const QString& licenceName)
    : QApplication(argc, argv)
    , m_licenceName(licenceName) {
    setApplicationDisplayName(windowTitle);
    const qreal ratio = primaryScreen() ? primaryScreen()->devicePixelRatio() : 1.0;
    bool opened = false;
    QString sheet = readSheet(mainSheetPath(ratio), &opened);
    if (opened) {
        bool extra = false;
        const QString supplement = readSheet(supplementarySheetPath(ratio), &extra);
        if (extra) {
            // Appended last, so that its rules win over equally specific ones of the main sheet.
            sheet += "\n" + supplement;
        }
        setStyleSheet(sheet);
    } else {
        setStyle(QStyleFactory::create("Fusion"));
        setPalette(darkPalette());
        setStyleSheet(kFallbackSheet);
    }
    QIcon icon(":/icons/appicon.png");
    if (icon.isNull()) {
        icon = QIcon(":/icons/appicon.icns");
    }
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
}

Application::~Application() = default;

} // namespace morvanta::updater
