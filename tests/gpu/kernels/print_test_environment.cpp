// The program cache of the print kernel tests lives in the build folder, never in the user's
// data root.
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);

} // namespace
