// The process-wide registry of OpenCL devices: one context with a pool of 16 command queues per
// device, lent out and returned; the pool grows by a further context when all are lent.
// Thread-safe: lending and returning may happen on any thread.
#pragma once

#include "gpu/opencl/device.h"
#include "gpu/opencl/handle.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace morvanta {

namespace opencl {

inline constexpr int kQueuesPerContext = 16;

struct gpu_command_queue_item {
    bool in_use = false;
    QueueHandle command_queue;
};

struct gpu_device_item {
    // Creates a context for the device alone and its 16 in-order queues.
    explicit gpu_device_item(std::shared_ptr<clHelper::Device> device);

    std::shared_ptr<clHelper::Device> device;
    // Declared before the queues, so the queues are released first.
    ContextHandle context;
    std::vector<std::shared_ptr<gpu_command_queue_item>> command_queues;
    std::mutex mutex; // guards the in_use flags
};

} // namespace opencl

namespace impl {

struct gpu_device_cache {
    // Guards the item vector: walks share it, growing the pool takes it alone.
    std::shared_mutex items_mutex;
    std::vector<std::shared_ptr<opencl::gpu_device_item>> items;
    std::vector<std::shared_ptr<clHelper::Device>> devices;
};

} // namespace impl

struct gpu_device_cache {
    // Enumerates every device and makes its device item; context or queue failures throw.
    gpu_device_cache();
    virtual ~gpu_device_cache();

    // The process-wide registry, built on first use.
    static gpu_device_cache& instance();

    // Type bits: 2 GPU, 4 CPU, 8 any other kind.
    virtual std::vector<clHelper::Device*> get_device_list(int type_mask);
    virtual std::vector<clHelper::Device*> get_device_list();
    virtual clHelper::Device* get_device(const void* device_id);
    // The device of the last device item; null when there is none.
    virtual clHelper::Device* get_default_device();
    // A free queue of the device, now marked in use; null for an unknown device.
    virtual const void* get_command_queue(const void* device_id);
    virtual const void* get_default_command_queue();
    // True when some device item owns the queue.
    virtual bool return_command_queue(const void* command_queue);

private:
    std::shared_ptr<impl::gpu_device_cache> m_impl;
};

} // namespace morvanta
