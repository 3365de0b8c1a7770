// Whether the program cache of the data root in use holds the program for the device the
// editor chooses: the question a start asks before it builds.
#pragma once

#include "gpu/framework/device_manager.h"
#include "gpu/framework/gpu_library_cache.h"
#include "gpu/framework/shaders/embedded_program.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanta::test {

inline bool programCached() {
    DeviceManager& devices = DeviceManager::instance();
    const void* queue = devices.acquireCommandQueue();
    if (!queue) {
        ADD_FAILURE() << "no command queue";
        return false;
    }
    std::string text;
    loadEmbeddedKernelSource(text);
    const bool found = GPULibraryCache(queue).has_cache(text);
    devices.releaseCommandQueue(queue);
    return found;
}

} // namespace morvanta::test
