/*
 * Keeps one process-wide flag in a relaxed atomic: threads may set and read it concurrently, but
 * it orders no other data.
 */
#include "gpu/opencl/memory_policy.h"

#include <atomic>

namespace morvanta::opencl {
namespace {

std::atomic<bool> g_prefer_shared_memory{false};

} // namespace

void set_prefer_shared_memory(bool prefer) {
    g_prefer_shared_memory.store(prefer, std::memory_order_relaxed);
}

bool prefer_shared_memory() {
    return g_prefer_shared_memory.load(std::memory_order_relaxed);
}

} // namespace morvanta::opencl
