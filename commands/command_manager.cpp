/*
 * Looks commands up by identifier in one container that the constructor fills, and forwards runs,
 * button bindings and key events to them. Host changes come back through a subscription that
 * refreshes the enabled states, and key dispatch skips commands that are not enabled. Modifier
 * keys are folded into a held set first, and that set goes along with each later key.
 */
#include "commands/command_manager.h"

#include "app/logger.h"

#include <QEvent>

namespace commands {
namespace {

constexpr const char* kTag = "[Commander]";

} // namespace

CommandManager::CommandManager(std::shared_ptr<CommandHost> host)
    : m_host(std::move(host))
    , m_container(std::make_unique<CommandContainer>(m_host.get())) {
    // The map is filled before subscribing, so a change notification never meets a half-built set
    // of commands.
    m_container->createCommands();
    m_host->subscribeChanges([this] { refreshEnabledStates(); }, m_subscriptions);
}

CommandManager::~CommandManager() {
    // The callback captures this and uses the container. Members die in reverse order, container
    // before subscriptions, so it has to be cut off here first.
    m_subscriptions.dispose();
    m_container->map().clear();
}

std::shared_ptr<Command> CommandManager::findCommand(const std::string& id) const {
    return m_container->find(id);
}

void CommandManager::execute(std::string id, const CommandArgs& args) {
    if (const auto command = m_container->find(id)) {
        command->execute(args);
    } else {
        Logger::instance().log("*ERROR*", kTag, "Unknown command:", id);
    }
}

void CommandManager::addControl(std::string id, QWidget* button, QObject* receiver,
                                const char* slot) {
    if (const auto command = m_container->find(id)) {
        command->bind(button, receiver, slot);
    } else {
        Logger::instance().log("*ERROR*", kTag, "Unable to add control - command not found", id);
    }
}

void CommandManager::refreshEnabledStates() {
    m_container->updateEnabledStates();
}

bool CommandManager::handleKeyEvent(int key, int type) {
    const auto bit = modifierBitForKey(key);
    // A modifier press or release ends here without reaching the commands; other event types of
    // the same key go on to the loop.
    if (bit && type == QEvent::KeyRelease) {
        m_pressedModifiers.erase(*bit);
        return false;
    }
    if (bit && type == QEvent::KeyPress) {
        m_pressedModifiers.insert(*bit);
        return false;
    }
    bool taken = false;
    // Every enabled command is asked, also after one took the key.
    for (auto& [id, command] : m_container->map()) {
        if (command->isEnabled()) {
            // handleKey stands left of the || on purpose: with taken first, short-circuiting would
            // skip the remaining commands.
            taken = command->handleKey(key, type, m_pressedModifiers) || taken;
        }
    }
    return taken;
}

// Needed when a release may not arrive here: with kCtrl left in the set, a plain R hotkey no
// longer matches, since modifiers are compared exactly.
void CommandManager::clearPressedModifiers() {
    m_pressedModifiers.clear();
}

} // namespace commands
