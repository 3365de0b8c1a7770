// The library path of the framework tests' own kernels: a `.cl` file beside the tests, embedded
// at build time as the symbols a Function given that path looks up.
#pragma once

#include "tests/gpu/support/gpu_test_support.h"

namespace morvanta::test {

inline constexpr const char* kTestLibrary = "tests/gpu/framework/test_kernels.cl";

} // namespace morvanta::test
