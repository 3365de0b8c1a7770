// The main window's pending file: polled every 100 ms from the window's first show until the
// GPU and the film profiles are ready, then opened once through the edit manager. GUI thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <string>

class PendingFileLoader : public QObject {
    Q_OBJECT

public:
    explicit PendingFileLoader(QObject* parent = nullptr);

    // An empty path is ignored.
    void setPendingFile(const std::string& path);
    const std::string& pendingFile() const { return m_pendingPath; }
    bool loaded() const { return m_loaded; }
    // The window was shown: polls unless the image is open already.
    void start();

public slots:
    void loadPendingFile();

private:
    std::string m_pendingPath;
    bool m_loaded = false;
    QTimer m_loadTimer;
};
