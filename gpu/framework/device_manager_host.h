// What the device manager needs of the application: the two settings it reads and writes, the
// settings files and the log. The application installs its implementation at start-up
// (DeviceManager::install); the GPU library itself knows no settings store and no logger.
#pragma once

#include <string>

namespace morvanta {

class DeviceManagerHost {
public:
    virtual ~DeviceManagerHost() = default;

    // The "device id" setting: display name of the chosen device; empty when none is chosen.
    // Read from any thread; the device manager calls both under its own lock.
    virtual std::string deviceId() const = 0;
    // Stores the value in memory; it reaches the settings files with their next save.
    virtual void setDeviceId(const std::string& name) = 0;
    // The "prefer shared memory" setting.
    virtual bool preferSharedMemory() const = 0;
    // Writes all settings files now.
    virtual void saveSettings() = 0;
    // One log line: the level ("*ERROR*", "INFO", "DEBUG"), the tag and the message.
    virtual void log(const char* level, const char* tag, const std::string& message) = 0;
};

} // namespace morvanta
