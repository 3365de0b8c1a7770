// The program cache of the print kernel tests lives in the build folder, never in the user's
// data root.
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

namespace {

class TestDataRoot : public ::testing::Environment {
public:
    void SetUp() override { morvanta::test::use_data_root(MORVANTA_TEST_DATA_ROOT); }
};

[[maybe_unused]] ::testing::Environment* const g_data_root =
    ::testing::AddGlobalTestEnvironment(new TestDataRoot);

} // namespace
