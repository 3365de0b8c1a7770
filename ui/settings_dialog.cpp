/*
 * Puts a list of section titles beside a stack of pages and keeps the two in step. addSection
 * appends one entry to each, so a list row is also the index of its page, and the row change
 * signal can drive the stack directly. The sections receive copies of the services, whose
 * references must outlive the dialog.
 */
#include "ui/settings_dialog.h"

#include "app/style_sheet.h"
#include "ui/section_film_profiles.h"
#include "ui/section_gpu.h"
#include "ui/section_maintenance.h"
#include "ui/section_ui.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget* parent, const QString& section, SettingsServices services)
    : QDialog(parent)
    , m_list(new QListWidget(this))
    , m_pages(new QStackedWidget(this)) {
    setStyleSheet(sharedStyleSheet());
    setProperty("utilityToolBody", true);
    setWindowTitle("Preferences");
    setFixedSize(800, 600);
    auto* layout = new QHBoxLayout(this);
    m_list->setFixedWidth(200);

    addSection(new Section_FilmProfiles(this, services));
    addSection(new Section_GPU(services));
    addSection(new Section_UI(services));
    addSection(new Section_Maintenance(services));

    // Connected before the first setCurrentRow, so that the opening choice also reaches the stack.
    connect(m_list, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // Row 0 stands when `section` is empty or matches no title. With the sections above,
    // "Interface" is found at row 2; the match is exact and case-sensitive.
    int row = 0;
    if (!section.isEmpty()) {
        for (int i = 0; i < m_list->count(); ++i) {
            if (m_list->item(i)->text() == section) {
                row = i;
                break;
            }
        }
    }
    m_list->setCurrentRow(row);
    layout->addWidget(m_list);
    layout->addWidget(m_pages);
}

// Title and page must be added together: an entry in only one of them would shift every later page
// against its row. The container, the scroll area and the stack take ownership in turn, so the
// section is deleted with the dialog.
void SettingsDialog::addSection(SettingsSection* section) {
    m_list->addItem(section->title());
    auto* container = new QWidget;
    container->setProperty("utilityToolBody", true);
    auto* column = new QVBoxLayout(container);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(section);
    auto* scroll = new QScrollArea;
    // The page's rounded corners show the dialog behind them, not the scroll area's own fill.
    scroll->setProperty("transparentScroll", true);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(container);
    m_pages->addWidget(scroll);
}
