/*
 * Carries values both ways between a panel's controls and the edit, leaving the part's own steps
 * to virtual methods. An emission runs takeRecord, showRecord and showLock; a user change runs
 * acceptChange, readControls and storeRecord. Both directions share the working copy.
 */
#include "ui/tools/edit_tool.h"

#include "app/edit_manager.h"
#include "app/ui_state_manager.h"
#include "ui/icon_button.h"

#include <QCheckBox>
#include <QLabel>

EditTool::EditTool(StylingCode styling, const QString& title, const ToolServices& services)
    : Tool(styling, true, services.ui.settings())
    , m_services(services) {
    header()->titleLabel()->setText(title);
    // Bound to clicked, not toggled: the setChecked in showEnabled must not count as a user
    // change.
    connect(header()->onOffBox(), &QCheckBox::clicked, this,
            qOverload<bool>(&EditTool::handleValueAction));
    connect(header()->resetButton(), &IconButton::clicked, this, &EditTool::handleReset);
    // The subject does not replay: the first refresh is the first emission after this.
    m_subscriptions.add(m_services.edits.settingsObservable().subscribe(
        [this](const EditSettings& settings) { refresh(settings); }));
}

// The working copy and the controls go before Tool's members: no emission may reach them then.
EditTool::~EditTool() {
    m_subscriptions.dispose();
}

void EditTool::refresh(const EditSettings& settings) {
    if (settings.skipToolRefresh) {
        return;
    }
    takeRecord(settings.state);
    showRecord();
    showLock();
}

void EditTool::handleValueAction(bool, bool) {
    // Asked before the controls are read, so a refusal leaves the working copy as it was.
    if (!acceptChange()) {
        return;
    }
    readControls();
    storeRecord();
}

void EditTool::handleValueAction(bool changed) {
    handleValueAction(changed, true);
}

void EditTool::handleValueAction() {
    handleValueAction(true, true);
}

void EditTool::handleReset() {
    resetRecord(m_services.defaultState());
    storeRecord();
    // The store is marked to skip panel refreshes, so the panel has to show the result itself.
    showRecord();
}

void EditTool::useLock(bool UIState::Editor::Tools::*flag) {
    m_lockFlag = flag;
    header()->lockButton()->show();
    // Call useLock once per panel: a second call would connect the button again and handle each
    // click twice.
    connect(header()->lockButton(), &IconButton::clicked, this, &EditTool::handleLock);
    showLock();
}

void EditTool::handleLock() {
    if (!m_lockFlag) {
        return;
    }
    UIState::Editor& editor = m_services.ui.settings().settings().ui.editor;
    editor.tools.*m_lockFlag = header()->lockButton()->isChecked();
    // The preset previews are drawn with the locked part kept, so they are drawn again.
    editor.presetsChanged = true;
    m_services.ui.publishUiState();
}

void EditTool::showLock() {
    if (m_lockFlag) {
        header()->lockButton()->setChecked(m_services.ui.settings().settings().ui.editor.tools.*
                                           m_lockFlag);
    }
}

void EditTool::hideSwitch() {
    m_switchShown = false;
    header()->onOffBox()->hide();
}

void EditTool::showEnabled(bool enabled) {
    header()->onOffBox()->setChecked(enabled);
    // Without a switch, a record that is off unticks the hidden box, yet the body stays enabled
    // and switchedOn() still gives true.
    setToolEnabled(m_switchShown ? enabled : true);
}

bool EditTool::switchedOn() const {
    return !m_switchShown || header()->onOffBox()->isChecked();
}
