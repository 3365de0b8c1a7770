// Kernels the framework tests run, linked into the test program as the data symbols that a
// Function with the library path kTestLibrary looks up.
#pragma once

#include "tests/gpu/support/gpu_test_support.h"

namespace morvanta::test {

inline constexpr const char* kTestLibrary = "tests/gpu/framework/test_kernels.cl";

} // namespace morvanta::test
