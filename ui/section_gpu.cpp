/*
 * Shows the GPU devices and the shared-memory preference and applies each user change straight
 * away. loadValues fills the controls from the store and the device manager; the handlers write
 * the other way. They hang on activated and clicked, which Qt does not emit for setCurrentIndex or
 * setChecked, so filling the controls writes no setting.
 */
#include "ui/section_gpu.h"

#include "app/settings_store.h"
#include "gpu/framework/device_manager.h"
#include "ui/combo_box.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr const char* kNoDevice = "No Device selected";

} // namespace

Section_GPU::Section_GPU(SettingsServices services)
    : m_services(std::move(services))
    , m_devices(new ComboBox(this))
    , m_sharedMemory(new QCheckBox("Prefer shared memory instead of GPU RAM", this)) {
    m_layout->addWidget(new QLabel("GPU Device: ", this));
    m_devices->setFixedWidth(370);
    m_layout->addWidget(m_devices);
    m_layout->addSpacing(20);
    m_layout->addWidget(m_sharedMemory);
    m_sharedMemory->setChecked(m_services.store.settings().system.preferSharedMemory);
    connect(m_devices, &QComboBox::activated, this, [this] {
        // The placeholder names no device; storing it would lose the real choice.
        if (m_devices->currentText() != kNoDevice) {
            m_services.devices.selectDevice(m_devices->currentText().toStdString());
        }
    });
    connect(m_sharedMemory, &QCheckBox::clicked, this, [this](bool on) {
        // Set before applySharedMemorySetting, which takes no argument and so has to find the new
        // value in place.
        m_services.store.settings().system.preferSharedMemory = on;
        m_services.store.saveAll();
        // The next allocation, of the next render, follows it.
        m_services.devices.applySharedMemorySetting();
    });
}

void Section_GPU::loadValues() {
    // Loading runs again on each show; without the clear the devices would be listed twice.
    m_devices->clear();
    const std::string stored = m_services.store.deviceId();
    // Stays -1 until a name matches the stored one. The item just added has index count() - 1, so
    // a match on the second device gives 1.
    int current = -1;
    for (const auto& device : m_services.devices.listDevices()) {
        m_devices->addItem(QString::fromStdString(device.name));
        if (device.name == stored) {
            current = m_devices->count() - 1;
        }
    }
    // With no match the placeholder goes last and is selected: after two devices it gets index 2.
    if (current < 0) {
        m_devices->addItem(kNoDevice);
        current = m_devices->count() - 1;
    }
    m_devices->setCurrentIndex(current);
    m_sharedMemory->setChecked(m_services.store.settings().system.preferSharedMemory);
}
