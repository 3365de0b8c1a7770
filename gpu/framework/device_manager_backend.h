// What the device manager needs of the GPU back end: the usable devices, their command queues and
// the on-disk program cache. The editor's back end is the process-wide OpenCL registry.
// Implementations are called from any thread.
#pragma once

#include "gpu/framework/build_progress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvanta {

// One usable device.
struct DeviceEntry {
    std::string name;     // "vendor: name"; "unknown" when the registry has no description
    std::int64_t id = -1; // the registry's device id; -1 when there is no description

    bool operator==(const DeviceEntry&) const = default;
};

class DeviceManagerBackend {
public:
    virtual ~DeviceManagerBackend() = default;

    // The devices of kinds GPU and CPU, platforms in enumeration order, devices in platform
    // order. Failures of the enumeration throw.
    virtual std::vector<DeviceEntry> devices() = 0;
    // A free queue of the device, now marked in use; null when there is none.
    virtual const void* get_command_queue(std::int64_t device_id) = 0;
    virtual void return_command_queue(const void* command_queue) = 0;
    // Whether the program cache holds the text built for the queue's device.
    virtual bool has_program_cache(const void* command_queue, const std::string& text) = 0;
    // Builds the text for the queue's device and stores it in the cache, telling `report` (which
    // may be empty) how many of its parts are done; false when it could not be stored. A failed
    // build throws std::runtime_error with the build log.
    virtual bool build_program_cache(const void* command_queue, const std::string& text,
                                     const BuildProgressReport& report) = 0;
    // Loads the cached program into the queue's context ahead of the first render; false when
    // some of it could not be loaded (a render then tries again).
    virtual bool load_programs(const void* /*command_queue*/) { return true; }
    // Whether the devices' textures and buffers are allocated in host-visible memory, from the
    // next allocation on.
    virtual void prefer_shared_memory(bool /*prefer*/) {}
};

// The back end over the process-wide OpenCL registry (gpu_device_cache) and GPULibraryCache.
std::shared_ptr<DeviceManagerBackend> makeOpenCLDeviceManagerBackend();

} // namespace morvanta
