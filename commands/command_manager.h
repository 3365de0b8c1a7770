// The program's command registry: finds and executes commands by identifier, binds buttons to
// them, refreshes their enabled states on every UI-state or edit-settings emission and matches
// key events against their hotkeys. GUI thread.
#pragma once

#include "commands/command_container.h"

#include "core/rx/disposable.h"

#include <QObject>

#include <memory>
#include <set>
#include <string>

namespace commands {

class CommandManager : public QObject {
    Q_OBJECT

public:
    // The program's composition root makes the editor's one over its host.
    explicit CommandManager(std::shared_ptr<CommandHost> host);
    ~CommandManager() override;

    std::shared_ptr<Command> findCommand(const std::string& id) const;
    void execute(std::string id, const CommandArgs& args = {});
    void addControl(std::string id, QWidget* button, QObject* receiver = nullptr,
                    const char* slot = nullptr);
    void refreshEnabledStates();

    // True when a command took the key; modifier keys only update the held set.
    bool handleKeyEvent(int key, int type);
    void clearPressedModifiers();
    const std::set<int>& pressedModifiers() const { return m_pressedModifiers; }

    const CommandMap& commands() const { return m_container->map(); }

private:
    std::shared_ptr<CommandHost> m_host;
    morvanta::rx::CompositeDisposable m_subscriptions;
    std::set<int> m_pressedModifiers;
    std::unique_ptr<CommandContainer> m_container;
};

} // namespace commands
