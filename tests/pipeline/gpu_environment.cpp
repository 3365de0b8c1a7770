// The film engine tests render on the real device. The program cache lives in the build folder,
// and the readiness check is replaced: these tests have no profile container, and the engine
// renders without film profiles (their kernels then copy).
#include "app/processing_guard.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

namespace {

class GpuEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        morvanta::test::use_data_root(MORVANTA_TEST_DATA_ROOT);
        ProcessingGuard::instance().setReadinessCheck([] { return true; });
    }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

} // namespace
