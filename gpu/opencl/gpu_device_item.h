// The registry's device items: one context and its pool of 16 in-order queues per item. Private to
// gpu/opencl; the registry's own header stays free of OpenCL types.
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
    // Textures and buffers of every item's context are allocated in host-visible memory; under
    // the item vector's lock.
    bool prefer_shared_memory = false;
};

} // namespace impl

} // namespace morvanta
