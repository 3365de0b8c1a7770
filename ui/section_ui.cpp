/*
 * Ties four check boxes to flags in the stored UI state. A click writes the flag and saves; all
 * but the tooltips switch then also publish the UI state. The constructor leaves the boxes unset,
 * and loadValues fills them when the page is shown.
 */
#include "ui/section_ui.h"

#include "app/settings_store.h"
#include "app/ui_state_manager.h"

#include <QCheckBox>
#include <QVBoxLayout>

Section_UI::Section_UI(SettingsServices services)
    : m_services(std::move(services))
    , m_tooltips(new QCheckBox("Show Tooltips", this))
    , m_largeThumbnails(new QCheckBox("Large Thumbnails", this))
    , m_lastEdits(new QCheckBox("Show Last Edits in Films list", this))
    , m_original(new QCheckBox("Show Original in Films list", this)) {
    // The gap goes before each box but the first, which already sits below the title's own
    // spacing.
    for (QCheckBox* box : {m_tooltips, m_largeThumbnails, m_lastEdits, m_original}) {
        if (box != m_tooltips) {
            m_layout->addSpacing(20);
        }
        m_layout->addWidget(box);
    }
    // The handlers capture this reference and outlive the constructor, so it has to refer to the
    // store's own settings object, which must stay in place as long as the page exists.
    UIState& ui = m_services.store.settings().ui;
    connect(m_tooltips, &QCheckBox::clicked, this, [this, &ui](bool on) {
        ui.settings.tooltips = on;
        m_services.store.saveAll();
    });
    connect(m_largeThumbnails, &QCheckBox::clicked, this, [this, &ui](bool on) {
        ui.editor.tools.largeThumbnails = on;
        m_services.store.saveAll();
        // Both change flags are raised before the publish, so they are already set when it runs.
        ui.editor.thumbnailSizeChanged = true;
        ui.editor.thumbnailLayoutChanged = true;
        m_services.uiState.publishUiState();
    });
    connect(m_lastEdits, &QCheckBox::clicked, this, [this, &ui](bool on) {
        ui.settings.lastEditsInList = on;
        m_services.store.saveAll();
        m_services.uiState.publishUiState();
    });
    connect(m_original, &QCheckBox::clicked, this, [this, &ui](bool on) {
        ui.settings.originalInList = on;
        m_services.store.saveAll();
        m_services.uiState.publishUiState();
    });
}

// setChecked does not emit clicked, so loading neither saves nor publishes.
void Section_UI::loadValues() {
    const UIState& ui = m_services.store.settings().ui;
    m_tooltips->setChecked(ui.settings.tooltips);
    m_largeThumbnails->setChecked(ui.editor.tools.largeThumbnails);
    m_lastEdits->setChecked(ui.settings.lastEditsInList);
    m_original->setChecked(ui.settings.originalInList);
}
