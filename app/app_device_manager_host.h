// The device manager's view of the application: "device id" and "prefer shared memory" of the
// settings store it is handed, its save, and the logger. Installed at start-up with
// DeviceManager::install.
#pragma once

#include "gpu/framework/device_manager_host.h"

class SettingsStore;

class AppDeviceManagerHost final : public morvanta::DeviceManagerHost {
public:
    // `store` outlives the host.
    explicit AppDeviceManagerHost(SettingsStore& store)
        : m_store(store) {}

    std::string deviceId() const override;
    void setDeviceId(const std::string& name) override;
    bool preferSharedMemory() const override;
    void saveSettings() override;
    void log(const char* level, const char* tag, const std::string& message) override;

private:
    SettingsStore& m_store;
};
