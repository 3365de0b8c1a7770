// The program cache of the print kernel tests lives in the build folder, never in the user's
// data root.
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class TestDataRoot : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("MORVANTA_USER_LOCAL", MORVANTA_TEST_DATA_ROOT, 1);
        morvanta::platform::initDataPaths();
    }
};

[[maybe_unused]] ::testing::Environment* const g_data_root =
    ::testing::AddGlobalTestEnvironment(new TestDataRoot);

} // namespace
