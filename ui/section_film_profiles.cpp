#include "ui/section_film_profiles.h"

#include "ui/settings_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

Section_FilmProfiles::Section_FilmProfiles(SettingsDialog* dialog, SettingsServices services)
    : m_dialog(dialog) {
    auto* update = new QPushButton("Update Film Profiles", this);
    // At least 140 wide, and never narrower than its text in the style sheet's font.
    update->setMinimumWidth(140);
    update->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_layout->addWidget(update, 0, Qt::AlignLeft);
    connect(update, &QPushButton::clicked, this, [this, run = services.updateFilmProfiles] {
        // The updater takes over the window: Preferences goes first.
        m_dialog->close();
        if (run) {
            run();
        }
    });
}
