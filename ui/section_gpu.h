// The "Processing" page of Preferences: the GPU device and the shared-memory preference. Each
// control writes its setting at once. GUI thread.
#pragma once

#include "ui/settings_section.h"

class ComboBox;
class QCheckBox;

class Section_GPU : public SettingsSection {
    Q_OBJECT

public:
    explicit Section_GPU(SettingsServices services);
    QString title() const override { return "Processing"; }
    void loadValues() override;

    ComboBox* deviceCombo() const { return m_devices; }
    QCheckBox* sharedMemoryBox() const { return m_sharedMemory; }

private:
    SettingsServices m_services;
    ComboBox* m_devices = nullptr;
    QCheckBox* m_sharedMemory = nullptr;
};
