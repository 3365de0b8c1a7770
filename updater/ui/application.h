// The updater's application object: display name, the dark style sheet chosen by the screen's
// pixel ratio (or Fusion with a dark palette when the sheet is missing) and the window icon.
#pragma once

#include <QApplication>
#include <QPalette>
#include <QString>

namespace morvanta::updater {

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv, const QString& windowTitle, const QString& licenceName);
    ~Application() override;

    // The main and supplementary sheets for a device pixel ratio.
    static QString mainSheetPath(qreal ratio);
    static QString supplementarySheetPath(qreal ratio);
    static QPalette darkPalette();
    static constexpr const char* kFallbackSheet =
        "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }";

private:
    QString m_licenceName;
};

} // namespace morvanta::updater
