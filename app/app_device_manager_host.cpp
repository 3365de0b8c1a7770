/*
 * Every call is forwarded straight to the settings store or the logger, so nothing is cached here
 * and a changed setting shows at the next call.
 */
#include "app/app_device_manager_host.h"

#include "app/logger.h"
#include "app/settings_store.h"

std::string AppDeviceManagerHost::deviceId() const {
    return m_store.deviceId();
}

void AppDeviceManagerHost::setDeviceId(const std::string& name) {
    m_store.setDeviceId(name);
}

bool AppDeviceManagerHost::preferSharedMemory() const {
    return m_store.settings().system.preferSharedMemory;
}

void AppDeviceManagerHost::saveSettings() {
    m_store.saveAll();
}

void AppDeviceManagerHost::log(const char* level, const char* tag, const std::string& message) {
    Logger::instance().log(level, tag, message);
}
