/*
 * Runs the editor's application object and the path each Qt event takes through it. The base
 * constructor makes settings, UI state and then the composition root, each built on the one
 * before; from then on notify() passes events through filterEvent(), which may swallow a tooltip
 * or a hotkey before Qt delivers it. The document variant adds the start-up of the plug-in and
 * keeps the path to open, taken from the command line or from a FileOpen event.
 */
#include "desk/morvanta_app.h"

#include "app/logger.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "app/version.h"
#include "commands/command_manager.h"
#include "desk/composition_root.h"
#include "desk/startup.h"
#include "pipeline/photo_read_ahead.h"
#include "ui/text_edit.h"

#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtGlobal>

#include <exception>

namespace {

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta;
}

// No modal dialog but the main window's own is open.
bool mainWindowInFront(UIStateManager& ui) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        return true;
    }
    // With a modal open but no main window known the answer is false, so the modal counts as a
    // foreign one. window() climbs to the top-level widget, the level at which a modal is
    // compared.
    QWidget* window = qobject_cast<QWidget*>(ui.mainWindow());
    return window && modal == window->window();
}

} // namespace

MorvantaApp::MorvantaApp(int& argc, char** argv)
    : QApplication(argc, argv) {
    // The store saves and logs when it goes: the logger is made first so that it ends last.
    Logger::instance();
    m_settings = std::make_unique<SettingsStore>();
    m_ui = std::make_unique<UIStateManager>(*m_settings);
    // The log's switches are settings: read them before the first line.
    m_settings->loadSettings();
    Logger::instance().writeSessionHeader(appTitle, appVersionString());
    Logger::instance().log("INFO", "[App]", "Morvanta app constructing");
    m_root = std::make_unique<CompositionRoot>(*m_ui);
}

MorvantaApp::~MorvantaApp() = default;

CompositionRoot& MorvantaApp::root() {
    return *m_root;
}

bool MorvantaApp::notify(QObject* receiver, QEvent* event) {
    // Qt does not support exceptions that unwind through its event loop, so they end here. The
    // event that threw is then reported as not handled, and the loop goes on with the next one.
    try {
        return filterEvent(receiver, event);
    } catch (const std::exception& e) {
        qCritical() << "Exception caught in notify:" << e.what();
    } catch (...) {
        qCritical() << "Unknown exception caught in notify.";
    }
    return false;
}

bool MorvantaApp::filterEvent(QObject* receiver, QEvent* event) {
    // Events sent while the root is being made meet no commands yet.
    if (!m_root) {
        return QApplication::notify(receiver, event);
    }
    commands::CommandManager& registry = m_root->commandRegistry();
    const QEvent::Type type = event->type();
    // The release of a key held while switching to another program is not delivered here; without
    // the reset, Ctrl held during the switch would still count as pressed on return. The event
    // itself goes on to Qt.
    if (type == QEvent::ApplicationDeactivate) {
        registry.clearPressedModifiers();
    }
    const bool keyEvent = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    UIStateManager& ui = m_root->uiState();
    if (!mainWindowInFront(ui)) {
        if (keyEvent) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Behind a dialog the registry still follows the modifiers, so that its pressed state
            // is right when the dialog closes. Its answer is ignored here and the dialog gets the
            // key too; other keys run no command.
            if (!key->isAutoRepeat() && isModifierKey(key->key())) {
                registry.handleKeyEvent(key->key(), type);
            }
        }
        return QApplication::notify(receiver, event);
    }
    if (type == QEvent::ToolTip && !ui.settings().settings().ui.settings.tooltips) {
        return true;
    }
    if (type == QEvent::MouseButtonPress) {
        QWidget* focused = QApplication::focusWidget();
        const auto* press = static_cast<QMouseEvent*>(event);
        QWidget* under = QApplication::widgetAt(press->globalPosition().toPoint());
        // A press on another widget ends the field's editing before that widget sees the press.
        // With no widget of this program under the pointer, the field keeps its edit focus.
        if (auto* text = qobject_cast<TextEdit*>(focused); text && under && under != focused) {
            text->removeEditFocus();
        }
    }
    if (keyEvent) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeats bypass the registry, so a held key reaches it once as a press and once as a
        // release, while text fields still get the repeats. A key the registry takes goes no
        // further.
        if (!key->isAutoRepeat() && registry.handleKeyEvent(key->key(), type)) {
            return true;
        }
    }
    return QApplication::notify(receiver, event);
}

MorvantaDocumentApp::MorvantaDocumentApp(int& argc, char** argv)
    : MorvantaApp(argc, argv) {
    Logger::instance().log("INFO", "[App]", "Morvanta Zoravuzaz document app constructing");
    const QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the program itself: a size of 2 means that one path was given, at index 1.
    if (arguments.size() > 1) {
        // Read while the plug-in and the window are made, in the depth the open will ask for.
        m_readAhead = std::make_unique<PhotoReadAhead>(
            arguments.at(1).toStdString(),
            !root().settings().settings().system.prefer8BitProcessing);
    }
    initializePlugin(root().settings(), root().editManager(), root().presets(),
                     root().processingGuard(), root().catalogue());
    if (arguments.size() > 1) {
        m_pendingPath = arguments.at(1).toStdString();
        Logger::instance().log("INFO", "[App]", "Pending file to open:", m_pendingPath);
    }
}

MorvantaDocumentApp::~MorvantaDocumentApp() = default;

bool MorvantaDocumentApp::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        m_pendingPath = static_cast<QFileOpenEvent*>(event)->file().toStdString();
        Logger::instance().log("INFO", "[App]", "FileOpen event:", m_pendingPath);
        // Without a handler the path is just kept, for pendingPath() to return.
        if (m_onFileOpen) {
            m_onFileOpen(m_pendingPath);
        }
        return true;
    }
    return MorvantaApp::notify(receiver, event);
}
