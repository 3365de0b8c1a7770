// The Preferences dialog: a list of sections beside their pages. Controls write through at
// once, so there is no OK or Cancel. GUI thread.
#pragma once

#include "ui/settings_section.h"

#include <QDialog>

class QListWidget;
class QStackedWidget;

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // Opens on the section titled `section`; the first one when none has that title.
    SettingsDialog(QWidget* parent, const QString& section, SettingsServices services);

    void addSection(SettingsSection* section);

    QListWidget* sectionList() const { return m_list; }
    QStackedWidget* pages() const { return m_pages; }

private:
    QListWidget* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
};
