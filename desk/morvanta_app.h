// The editor's application objects: MorvantaApp makes the program's composition root and filters
// every event (tooltips, text fields' edit mode, hotkeys for the commands); MorvantaDocumentApp
// initialises the plug-in and takes the image path from the command line, whose read it starts
// at once (PhotoReadAhead). GUI thread.
#pragma once

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

class CompositionRoot;
class PhotoReadAhead;
class SettingsStore;
class UIStateManager;

// One per process, as Qt requires: the objects it owns are reached through it (qApp), never
// through a global of ours.
class MorvantaApp : public QApplication {
    Q_OBJECT

public:
    MorvantaApp(int& argc, char** argv);
    ~MorvantaApp() override;

    // What the program's windows are handed.
    CompositionRoot& root();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool filterEvent(QObject* receiver, QEvent* event);

    // The editor's settings and the UI state hub over them, handed to the root and all it makes;
    // the store saves the files it has read when the application goes, after the root.
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<UIStateManager> m_ui;
    std::unique_ptr<CompositionRoot> m_root;
};

class MorvantaDocumentApp : public MorvantaApp {
    Q_OBJECT

public:
    MorvantaDocumentApp(int& argc, char** argv);
    ~MorvantaDocumentApp() override;
    bool notify(QObject* receiver, QEvent* event) override;

    const std::string& pendingPath() const { return m_pendingPath; }
    // Gets the files the system asks to open from now on; empty: none.
    void setFileOpenHandler(std::function<void(const std::string&)> handler) {
        m_onFileOpen = std::move(handler);
    }

private:
    // The pending file's read, made while the program starts.
    std::unique_ptr<PhotoReadAhead> m_readAhead;
    std::string m_pendingPath;
    std::function<void(const std::string&)> m_onFileOpen;
};
