// The device manager's view of the application: "device id" and "prefer shared memory" of the
// settings store, its save, and the logger. Installed at start-up with DeviceManager::install.
#pragma once

#include "gpu/framework/device_manager_host.h"

class AppDeviceManagerHost final : public morvanta::DeviceManagerHost {
public:
    std::string deviceId() const override;
    void setDeviceId(const std::string& name) override;
    bool preferSharedMemory() const override;
    void saveSettings() override;
    void log(const char* level, const char* tag, const std::string& message) override;
};
