// A tool panel bound to one part of the open image's edit: it refreshes from every emission of
// the edit manager that does not carry the panel-refresh suppression flag, and sends each user
// change through its part's setter with that flag set, so that its own changes never echo into
// any panel. The steps that depend on the part are `RecordTool`'s. GUI thread.
#pragma once

#include "app/ui_state.h"
#include "ui/tools/tool.h"
#include "ui/tools/tool_services.h"

#include <QString>

struct EditSettings;

class EditTool : public Tool {
    Q_OBJECT

public:
    EditTool(StylingCode styling, const QString& title, const ToolServices& services);
    ~EditTool() override;

public slots:
    // Reads every control into the working copy and stores it; the arguments are not used.
    void handleValueAction(bool changed, bool saveForUndo);
    void handleValueAction(bool changed);
    void handleValueAction();
    void handleReset();
    // Publishes the lock button's state as the panel's lock flag of the UI state.
    void handleLock();

protected:
    const ToolServices& services() const { return m_services; }
    // Shows the lock button, which stands for this transient flag of the UI state's tools.
    void useLock(bool UIState::Editor::Tools::*flag);
    // For panels that are always on.
    void hideSwitch();
    bool switchShown() const { return m_switchShown; }
    // The switch and the body from the record's on/off state.
    void showEnabled(bool enabled);
    // The header switch's state; true for a panel without one.
    bool switchedOn() const;

    // The working copy from the emitted state.
    virtual void takeRecord(const morvanta::State& state) = 0;
    // Every control from the working copy; sends nothing.
    virtual void showRecord() = 0;
    // Every control into the working copy.
    virtual void readControls() = 0;
    // The fields the panel's reset restores, from the default look.
    virtual void resetRecord(const morvanta::State& defaults) = 0;
    // The working copy through the part's setter, notified and suppressed.
    virtual void storeRecord() = 0;
    // Whether the controls' change may be taken; a panel that refuses puts its controls back.
    virtual bool acceptChange() { return true; }

private:
    void refresh(const EditSettings& settings);
    void showLock();

    ToolServices m_services;
    bool UIState::Editor::Tools::*m_lockFlag = nullptr;
    bool m_switchShown = true;
};
