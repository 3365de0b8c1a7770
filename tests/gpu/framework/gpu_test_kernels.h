// Kernels the framework tests run, linked into the test program as the data symbols that a
// Function with the library path kTestLibrary looks up.
#pragma once

#include "gpu/opencl/gpu_device_cache.h"

namespace morvanta::test {

inline constexpr const char* kTestLibrary = "tests/gpu/framework/test_kernels.cl";

// A queue of the machine's device, lent for the whole test process.
inline const void* queue() {
    static const void* lent = gpu_device_cache::instance().get_default_command_queue();
    return lent;
}

} // namespace morvanta::test
