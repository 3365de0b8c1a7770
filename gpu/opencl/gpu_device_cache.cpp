#include "gpu/opencl/gpu_device_cache.h"

#include "gpu/opencl/check.h"
#include "gpu/opencl/gpu_device_item.h"
#include "gpu/opencl/platform.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace morvanta {

namespace opencl {

gpu_device_item::gpu_device_item(std::shared_ptr<clHelper::Device> described)
    : device(std::move(described)) {
    cl_int status = CL_SUCCESS;
    const cl_device_id id = device->clDeviceID;
    context = ContextHandle(clCreateContext(nullptr, 1, &id, nullptr, nullptr, &status));
    check(status, "clCreateContext",
          [&] { return "Unable to create new OpenCL context for device: " + device->name; });
    for (int i = 0; i < kQueuesPerContext; ++i) {
        auto item = std::make_shared<gpu_command_queue_item>();
        item->command_queue =
            QueueHandle(clCreateCommandQueueWithProperties(context.get(), id, nullptr, &status));
        check(status, "clCreateCommandQueueWithProperties", [&] {
            return "Unable to create new OpenCL command queue for device: " + device->name;
        });
        command_queues.push_back(std::move(item));
    }
}

} // namespace opencl

namespace {

const void* lend_from(opencl::gpu_device_item& item) {
    const std::lock_guard lock(item.mutex);
    for (const auto& queue : item.command_queues) {
        if (!queue->in_use) {
            queue->in_use = true;
            return queue->command_queue.get();
        }
    }
    return nullptr;
}

const void* lend_existing(const impl::gpu_device_cache& cache, const void* device_id) {
    for (const auto& item : cache.items) {
        if (item->device->clDeviceID == device_id) {
            if (const void* queue = lend_from(*item)) {
                return queue;
            }
        }
    }
    return nullptr;
}

// The item whose context owns the queue, and the queue's record; nulls for another queue. The
// queue records of an item never change, so only their in_use flags need the item's lock.
std::pair<opencl::gpu_device_item*, opencl::gpu_command_queue_item*>
owner_of(const impl::gpu_device_cache& cache, const void* command_queue) {
    for (const auto& item : cache.items) {
        for (const auto& queue : item->command_queues) {
            if (queue->command_queue.get() == command_queue) {
                return {item.get(), queue.get()};
            }
        }
    }
    return {nullptr, nullptr};
}

} // namespace

gpu_device_cache::gpu_device_cache()
    : m_impl(std::make_shared<impl::gpu_device_cache>()) {
    // The CPU driver would otherwise compile every kernel again, on one thread, for each new
    // work-group size at its first dispatch (as long as the program's whole build); the generic
    // build the cached binary holds renders as fast. A value the user set stays.
    setenv("POCL_WORK_GROUP_SPECIALIZATION", "0", 0);
    m_impl->devices = clHelper::all_devices();
    for (const auto& device : m_impl->devices) {
        m_impl->items.push_back(std::make_shared<opencl::gpu_device_item>(device));
    }
}

gpu_device_cache::~gpu_device_cache() = default;

namespace {

// The registry once made; null until then.
std::atomic<gpu_device_cache*> g_registry{nullptr};

} // namespace

gpu_device_cache& gpu_device_cache::instance() {
    // Never destroyed: a render left running when the process ends still returns its queue.
    static gpu_device_cache& cache = []() -> gpu_device_cache& {
        auto* made = new gpu_device_cache;
        g_registry = made;
        return *made;
    }();
    return cache;
}

void gpu_device_cache::finish_all_queued_work() {
    if (gpu_device_cache* registry = g_registry.load()) {
        registry->finish_queued_work();
    }
}

void gpu_device_cache::finish_queued_work() {
    std::vector<cl_command_queue> queues;
    {
        const std::shared_lock lock(m_impl->items_mutex);
        for (const auto& item : m_impl->items) {
            const std::lock_guard item_lock(item->mutex);
            for (const auto& queue : item->command_queues) {
                queues.push_back(queue->command_queue.get());
            }
        }
    }
    // Outside the locks: a thread still rendering may return its queue meanwhile. Items are
    // never removed, so the queues stay valid.
    for (const cl_command_queue queue : queues) {
        clFinish(queue);
    }
}

std::vector<clHelper::Device*> gpu_device_cache::get_device_list(int type_mask) {
    std::vector<clHelper::Device*> list;
    for (const auto& device : m_impl->devices) {
        if (clHelper::device_type_bit(device.get()) & type_mask) {
            list.push_back(device.get());
        }
    }
    return list;
}

std::vector<clHelper::Device*> gpu_device_cache::get_device_list() {
    return get_device_list(6);
}

clHelper::Device* gpu_device_cache::get_device(const void* device_id) {
    const std::shared_lock lock(m_impl->items_mutex);
    for (const auto& item : m_impl->items) {
        if (item->device->clDeviceID == device_id) {
            return item->device.get();
        }
    }
    return nullptr;
}

clHelper::Device* gpu_device_cache::get_default_device() {
    const std::shared_lock lock(m_impl->items_mutex);
    return m_impl->items.empty() ? nullptr : m_impl->items.back()->device.get();
}

const void* gpu_device_cache::get_command_queue(const void* device_id) {
    if (!device_id) {
        return nullptr;
    }
    {
        const std::shared_lock lock(m_impl->items_mutex);
        if (const void* queue = lend_existing(*m_impl, device_id)) {
            return queue;
        }
    }
    const std::unique_lock lock(m_impl->items_mutex);
    // Another thread may have returned a queue or grown the pool meanwhile.
    if (const void* queue = lend_existing(*m_impl, device_id)) {
        return queue;
    }
    for (const auto& device : m_impl->devices) {
        if (device->clDeviceID == device_id) {
            auto item = std::make_shared<opencl::gpu_device_item>(device);
            const void* queue = lend_from(*item);
            m_impl->items.push_back(std::move(item));
            return queue;
        }
    }
    return nullptr;
}

const void* gpu_device_cache::get_default_command_queue() {
    clHelper::Device* device = get_default_device();
    return device ? get_command_queue(device->clDeviceID) : nullptr;
}

bool gpu_device_cache::return_command_queue(const void* command_queue) {
    const std::shared_lock lock(m_impl->items_mutex);
    const auto [item, queue] = owner_of(*m_impl, command_queue);
    if (!item) {
        return false;
    }
    const std::lock_guard item_lock(item->mutex);
    queue->in_use = false;
    return true;
}

void gpu_device_cache::prefer_shared_memory(bool prefer) {
    const std::unique_lock lock(m_impl->items_mutex);
    m_impl->prefer_shared_memory = prefer;
}

bool gpu_device_cache::prefers_shared_memory(const void* command_queue) {
    gpu_device_cache* registry = g_registry.load();
    if (!registry) {
        return false;
    }
    const std::shared_lock lock(registry->m_impl->items_mutex);
    return owner_of(*registry->m_impl, command_queue).first &&
           registry->m_impl->prefer_shared_memory;
}

} // namespace morvanta
