#include "app/app_device_manager_host.h"

#include "app/logger.h"
#include "app/settings_store.h"

std::string AppDeviceManagerHost::deviceId() const {
    return SettingsStore::instance().deviceId();
}

void AppDeviceManagerHost::setDeviceId(const std::string& name) {
    SettingsStore::instance().setDeviceId(name);
}

bool AppDeviceManagerHost::preferSharedMemory() const {
    return SettingsStore::instance().settings().system.preferSharedMemory;
}

void AppDeviceManagerHost::saveSettings() {
    SettingsStore::instance().saveAll();
}

void AppDeviceManagerHost::log(const char* level, const char* tag, const std::string& message) {
    Logger::instance().log(level, tag, message);
}
