// The "Maintenance" page of Preferences: the log switches and the log folder. Each control writes
// its setting at once. GUI thread.
#pragma once

#include "ui/settings_section.h"

class QCheckBox;

class Section_Maintenance : public SettingsSection {
    Q_OBJECT

public:
    explicit Section_Maintenance(SettingsServices services);
    QString title() const override { return "Maintenance"; }
    void loadValues() override;

    QCheckBox* logBox() const { return m_log; }
    QCheckBox* debugBox() const { return m_debug; }

private:
    SettingsServices m_services;
    QCheckBox* m_log = nullptr;
    QCheckBox* m_debug = nullptr;
};
