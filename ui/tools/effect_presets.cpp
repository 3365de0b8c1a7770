/*
 * Holds the combo and the parameter controls that depend on its choice. The list build must run
 * first, since the selection methods use m_combo without a check.
 */
#include "ui/tools/effect_presets.h"

#include "app/logger.h"
#include "ui/combo_box.h"

#include <QWidget>

void EffectPresetCombo::showControls(bool shown) {
    for (QWidget* control : m_controls) {
        control->setVisible(shown);
    }
}

ComboBox* EffectPresetCombo::build(QWidget* parent, const std::vector<Entry>& entries) {
    m_combo = new ComboBox(parent);
    // Custom goes in before the entries, so it has index 0, the position selectCustomEntry picks
    // without a search.
    m_combo->addItem("Custom", QString(kCustomId));
    for (const Entry& entry : entries) {
        m_combo->addItem(QString::fromStdString(entry.name), QString::fromStdString(entry.id));
    }
    return m_combo;
}

void EffectPresetCombo::selectId(const std::string& id) {
    const int index = m_combo->findData(QString::fromStdString(id));
    // findData answers -1 for an id without an entry; passing that on would clear the selection
    // instead of keeping it.
    if (index >= 0) {
        m_combo->setCurrentIndex(index);
    }
}

void EffectPresetCombo::selectCustomEntry() {
    m_combo->setCurrentIndex(0);
}

void EffectPresetCombo::logError(const std::string& text, const std::string& detail) const {
    Logger::instance().log("*ERROR*", "[Tools]", text, detail);
}

void EffectPresetCombo::logLeftOut(const std::string& list, const std::string& name,
                                   const std::string& id) const {
    Logger::instance().log("WARNING", "[Tools]", "Effect preset left out of the", list,
                           "list, its id is taken:", id, "-", name);
}
