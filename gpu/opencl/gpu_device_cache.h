// The process-wide registry of OpenCL devices: one context with a pool of 16 command queues per
// device, lent out and returned; the pool grows by a further context when all are lent.
// Thread-safe: lending and returning may happen on any thread.
#pragma once

#include "gpu/opencl/device_name.h"

#include <memory>
#include <vector>

namespace morvanta {

namespace impl {
struct gpu_device_cache;
} // namespace impl

struct gpu_device_cache {
    // Enumerates every device and makes its device item; context or queue failures throw.
    gpu_device_cache();
    virtual ~gpu_device_cache();

    // The process-wide registry, built on first use. One per process on purpose: it is the
    // driver's device list, whose contexts and queues every window and worker shares.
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
    // Whether the contexts allocate textures and buffers in host-visible memory from the next
    // allocation on, those made later too; false until said. The device manager hands its
    // setting here.
    void prefer_shared_memory(bool prefer);
    // Whether the context of the queue allocates in host-visible memory: what the allocations
    // made on the queue follow. False for a queue of no registry's context, or before the
    // registry is made (which this never does).
    static bool prefers_shared_memory(const void* command_queue);
    // Waits until every queue has run what was enqueued on it so far.
    void finish_queued_work();
    // The same for the process-wide registry, if it was made. A process calls it before it
    // ends normally: the driver builds a kernel on its own threads when it first runs it, and a
    // build still running while the exit handlers destroy the compiler's statics crashes.
    static void finish_all_queued_work();

private:
    std::shared_ptr<impl::gpu_device_cache> m_impl;
};

} // namespace morvanta
