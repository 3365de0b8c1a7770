// The program cache of these tests lives in the build folder, shared by their processes, never in
// the user's data root.
#include "tests/gpu/support/gpu_test_support.h"

[[maybe_unused]] const auto* const g_data_root =
    morvanta::test::data_root_environment(MORVANTA_TEST_DATA_ROOT);
