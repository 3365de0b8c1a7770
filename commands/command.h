// One user action that a button or a key can trigger: its static description, the arguments of a
// run, and the registered command object with its enabled state and bound widgets. A run is always
// deferred to the next turn of the event loop. GUI thread.
#pragma once

#include "commands/command_host.h"
#include "commands/hotkey.h"

#include <QObject>
#include <QPointer>

#include <QAction>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace commands {

struct CommandArgs {
    std::optional<std::string> presetId;
};

struct CommandDescriptor {
    std::string id;
    bool enabledInitially = false;
    bool textEditOnly = false;  // keys run it only while a line edit has the focus
    bool notInTextEdit = false; // keys never run it while a line edit has the focus
    bool onPress = false;
    bool onRelease = false;
    std::string label;
    bool showLabel = false;
    std::string tooltip;
    std::string notification;
    bool hideWhenDisabled = false;
    Hotkey hotkey;
    std::string category;
    std::string description;
    std::string sheetKeys;
    std::function<bool()> isEnabled; // empty: the enabled state never changes
    std::function<bool()> canRun;    // empty: true
    std::function<void(const CommandArgs&)> action;
};

class Command : public QObject {
    Q_OBJECT

public:
    // `host` shows the command's notification; it outlives the command.
    Command(CommandDescriptor descriptor, CommandHost* host);

    const CommandDescriptor& descriptor() const { return m_descriptor; }
    int sequence() const { return m_sequence; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool canRun() const;

    // Follows the enabled state, shows the tooltip with the hotkey, and runs the command on a click
    // of a push button or check box.
    void bindWidget(QWidget* widget);
    void bind(QWidget* widget, QObject* receiver, const char* slot);
    void connectAct(QObject* receiver, const char* slot);

    // Runs on the next turn of the event loop, whether enabled or not; dropped if the command is
    // destroyed first.
    void execute(const CommandArgs& args);
    void runNow(const CommandArgs& args);

    bool handleKey(int key, int type, const std::set<int>& pressed);

    // Bound widgets that still exist, in binding order.
    std::vector<QWidget*> widgets() const;

signals:
    void act();

private:
    CommandDescriptor m_descriptor;
    CommandHost* m_host;
    int m_sequence;
    bool m_enabled;
    // Guarded, so a widget destroyed before the command is skipped.
    std::vector<QPointer<QWidget>> m_widgets;
    std::vector<QPointer<QAction>> m_actions;
};

} // namespace commands
