// The "Film Profiles" page of Preferences: the button that starts a film profile update. Each
// control writes its setting at once. GUI thread.
#pragma once

#include "ui/settings_section.h"

class SettingsDialog;

class Section_FilmProfiles : public SettingsSection {
    Q_OBJECT

public:
    Section_FilmProfiles(SettingsDialog* dialog, SettingsServices services);
    QString title() const override { return "Film Profiles"; }

private:
    SettingsDialog* m_dialog = nullptr;
};
