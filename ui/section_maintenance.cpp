/*
 * Binds two log switches to the stored system settings and to the running logger, and opens the
 * log folder on request. The detailed log depends on the main one: its box can be used only while
 * the main log is on, and switching the main log off switches it off too. Each handler updates the
 * settings and the logger first and then saves.
 */
#include "ui/section_maintenance.h"

#include "app/app_paths.h"
#include "app/ensure_directory.h"
#include "app/logger.h"
#include "app/settings_store.h"
#include "pipeline/file_utils.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a wrapped explanatory label. The dynamic property gives the style sheet something to
// select these notes by.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("settingsNote", true);
    return label;
}

} // namespace

Section_Maintenance::Section_Maintenance(SettingsServices services)
    : m_services(std::move(services))
    , m_log(new QCheckBox("Enable Morvanta Log", this))
    , m_debug(new QCheckBox("Enable Detailed Debug Log", this)) {
    m_layout->addWidget(m_log);
    m_layout->addSpacing(10);
    m_layout->addWidget(m_debug);
    m_layout->addWidget(note("Produces extensive logging output and may affect performance. "
                             "Enable only when experiencing issues to help developers trace a "
                             "possible bug.",
                             this));
    m_layout->addSpacing(10);
    auto* open = new QPushButton("Open Log Folder", this);
    open->setFixedWidth(140);
    m_layout->addWidget(open);
    m_layout->addWidget(note("If you experience issues, you can open this folder and send the "
                             "log file to developers for diagnosis.",
                             this));
    // Called while constructing, so the call resolves to this class's own loadValues; the boxes
    // are right even before the first show.
    loadValues();

    connect(m_log, &QCheckBox::clicked, this, [this](bool on) {
        SystemSettings& system = m_services.store.settings().system;
        system.enableLog = on;
        m_services.logger.setEnabled(on);
        m_debug->setEnabled(on);
        // The detailed log is cleared in all three places, box, setting and logger, so they cannot
        // disagree. Switching the main log on again leaves it off until the user ticks it.
        if (!on) {
            m_debug->setChecked(false);
            system.enableDebugLog = false;
            m_services.logger.setDebugEnabled(false);
        }
        // Saved once, after both settings have their final values.
        m_services.store.saveAll();
    });
    connect(m_debug, &QCheckBox::clicked, this, [this](bool on) {
        m_services.store.settings().system.enableDebugLog = on;
        m_services.logger.setDebugEnabled(on);
        m_services.store.saveAll();
    });
    connect(open, &QPushButton::clicked, this, [] {
        const std::string folder = logsDirPath();
        // The folder may not exist yet, for instance if nothing was logged, so it is ensured
        // before being shown.
        ensureDirectory(folder);
        revealInExplorer(folder);
    });
}

void Section_Maintenance::loadValues() {
    const SystemSettings& system = m_services.store.settings().system;
    m_log->setChecked(system.enableLog);
    m_debug->setChecked(system.enableDebugLog);
    m_debug->setEnabled(system.enableLog);
}
