/*
 * Adapts the device manager's back-end interface to the process-wide gpu_device_cache and to
 * GPULibraryCache. It holds no state of its own: an id from devices() goes into get_command_queue,
 * the queue that comes back is what the program cache and loading calls work on, and
 * return_command_queue ends its use.
 */
#include "gpu/framework/device_manager_backend.h"

#include "gpu/framework/embedded_program_source.h"
#include "gpu/framework/gpu_library_cache.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/impl_function.h"

namespace morvanta {
namespace {

class OpenCLDeviceManagerBackend final : public DeviceManagerBackend {
public:
    std::vector<DeviceEntry> devices() override {
        std::vector<DeviceEntry> entries;
        // The 6 is OpenCL's device type mask, CPU (2) plus GPU (4).
        for (const clHelper::Device* device : gpu_device_cache::instance().get_device_list(6)) {
            entries.push_back({device_display_name(device), device_id(device)});
        }
        return entries;
    }

    const void* get_command_queue(std::int64_t device_id) override {
        // The id is turned back into the registry's device pointer; intptr_t gives the integer the
        // pointer's width before the cast.
        return gpu_device_cache::instance().get_command_queue(
            reinterpret_cast<const void*>(static_cast<std::intptr_t>(device_id)));
    }

    void return_command_queue(const void* command_queue) override {
        gpu_device_cache::instance().return_command_queue(command_queue);
    }

    bool has_program_cache(const void* command_queue, const std::string& text) override {
        return GPULibraryCache(command_queue).has_cache(text);
    }

    bool build_program_cache(const void* command_queue, const std::string& text,
                             const BuildProgressReport& report) override {
        return GPULibraryCache(command_queue).compile(text, report);
    }

    bool load_programs(const void* command_queue) override {
        return impl::load_programs(command_queue, embedded_program_source());
    }

    void prefer_shared_memory(bool prefer) override {
        gpu_device_cache::instance().prefer_shared_memory(prefer);
    }
};

} // namespace

std::shared_ptr<DeviceManagerBackend> makeOpenCLDeviceManagerBackend() {
    return std::make_shared<OpenCLDeviceManagerBackend>();
}

} // namespace morvanta
