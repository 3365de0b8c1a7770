// The film engine tests render on the real device. The program cache lives in the build folder.
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

namespace {

class GpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override { morvanta::test::use_data_root(MORVANTA_TEST_DATA_ROOT); }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

} // namespace
