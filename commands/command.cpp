/*
 * Carries a command from its trigger to its effect. A click on a bound button or an accepted key
 * queues a run through execute, and on a later turn of the event loop runNow calls the action,
 * emits act and shows the notification. The enabled state is kept here and pushed to the bound
 * widgets; it gates keys in handleKey, but runNow does not test it again.
 */
#include "commands/command.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>

namespace commands {
namespace {

// Shared by the whole process: commands are numbered from 0 in the order they are constructed.
std::atomic<int> g_sequence{0};

} // namespace

// m_enabled reads m_descriptor, not the parameter, which has been moved from by then; this relies
// on m_descriptor being declared first.
Command::Command(CommandDescriptor descriptor, CommandHost* host)
    : m_descriptor(std::move(descriptor))
    , m_host(host)
    , m_sequence(g_sequence++)
    , m_enabled(m_descriptor.enabledInitially) {}

void Command::setEnabled(bool enabled) {
    m_enabled = enabled;
    for (const QPointer<QWidget>& widget : m_widgets) {
        if (widget) {
            widget->setEnabled(enabled);
            if (m_descriptor.hideWhenDisabled) {
                widget->setVisible(enabled);
            }
        }
    }
    for (const QPointer<QAction>& action : m_actions) {
        if (action) {
            action->setEnabled(enabled);
            if (m_descriptor.hideWhenDisabled) {
                action->setVisible(enabled);
            }
        }
    }
}

// Asks the predicate afresh on each call, unlike the stored enabled state.
bool Command::canRun() const {
    return !m_descriptor.canRun || m_descriptor.canRun();
}

// The widget must not be null; bind tests for that first. A tooltip "Undo" with the key text
// "Ctrl+Z" becomes "Undo (Ctrl+Z)".
void Command::bindWidget(QWidget* widget) {
    widget->setEnabled(m_enabled);
    std::string tooltip = m_descriptor.tooltip;
    const std::string keys = m_descriptor.hotkey.text();
    if (!keys.empty()) {
        tooltip += " (" + keys + ")";
    }
    widget->setToolTip(QString::fromStdString(tooltip));
    m_widgets.emplace_back(widget);

    const auto runOnClick = [this](QAbstractButton* button) {
        // The button is the connection's context, so the connection ends with the button.
        connect(button, &QAbstractButton::clicked, button, [this] { execute({}); });
        if (m_descriptor.showLabel) {
            button->setText(QString::fromStdString(m_descriptor.label));
        }
    };
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        runOnClick(button);
    }
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        runOnClick(box);
    }
}

void Command::bind(QWidget* widget, QObject* receiver, const char* slot) {
    if (widget) {
        bindWidget(widget);
    }
    if (receiver && slot) {
        connectAct(receiver, slot);
    }
}

void Command::connectAct(QObject* receiver, const char* slot) {
    // The string form of connect matches the slot's name at run time, so a misspelt slot still
    // compiles and only gives a Qt warning. act() has no parameters, so the run's arguments do not
    // reach the slot.
    connect(this, SIGNAL(act()), receiver, slot);
}

void Command::execute(const CommandArgs& args) {
    // The arguments are captured by value, since the caller's object may be gone when the timer
    // fires.
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this, args] { runNow(args); });
}

void Command::runNow(const CommandArgs& args) {
    if (m_descriptor.action) {
        m_descriptor.action(args);
    }
    // Emitted after the action, so the slots see its result. A command without an action works
    // through these slots alone.
    emit act();
    if (!m_descriptor.notification.empty() && m_host) {
        m_host->showNotification(m_descriptor.notification);
    }
}

bool Command::handleKey(int key, int type, const std::set<int>& pressed) {
    if (QApplication::activePopupWidget()) {
        return false;
    }
    if (!m_descriptor.hotkey.isSet() || !m_enabled || !canRun()) {
        return false;
    }
    const bool inLineEdit = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
    // textEditOnly is tested on a press only, notInTextEdit on press and release alike.
    if (type == QEvent::KeyPress && m_descriptor.textEditOnly && !inLineEdit) {
        return false;
    }
    if (m_descriptor.notInTextEdit && inLineEdit) {
        return false;
    }
    if (type == QEvent::KeyPress) {
        if (!m_descriptor.hotkey.matchesPress(key, pressed) || !m_descriptor.onPress) {
            return false;
        }
        execute({});
        return true;
    }
    if (type == QEvent::KeyRelease) {
        // Modifiers are not compared on release, so a key let go after one was pressed still ends.
        if (!m_descriptor.hotkey.matchesKey(key) || !m_descriptor.onRelease) {
            return false;
        }
        execute({});
        return true;
    }
    return false;
}

std::vector<QWidget*> Command::widgets() const {
    std::vector<QWidget*> alive;
    for (const QPointer<QWidget>& widget : m_widgets) {
        if (widget) {
            alive.push_back(widget);
        }
    }
    return alive;
}

} // namespace commands
