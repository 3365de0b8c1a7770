// The "Interface" page of Preferences: tooltips, thumbnail size and the Films list entries. Each
// control writes its setting at once. GUI thread.
#pragma once

#include "ui/settings_section.h"

class QCheckBox;

class Section_UI : public SettingsSection {
    Q_OBJECT

public:
    explicit Section_UI(SettingsServices services);
    QString title() const override { return "Interface"; }
    void loadValues() override;

    QCheckBox* tooltipsBox() const { return m_tooltips; }
    QCheckBox* largeThumbnailsBox() const { return m_largeThumbnails; }
    QCheckBox* lastEditsBox() const { return m_lastEdits; }
    QCheckBox* originalBox() const { return m_original; }

private:
    SettingsServices m_services;
    QCheckBox* m_tooltips = nullptr;
    QCheckBox* m_largeThumbnails = nullptr;
    QCheckBox* m_lastEdits = nullptr;
    QCheckBox* m_original = nullptr;
};
