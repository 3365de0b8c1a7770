// Every pipeline test runs with a data root of its own, so the logger never writes into the
// user's real log folder.
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

class DataRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("morvanta-pipeline-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_root);
        setenv("MORVANTA_USER_LOCAL", m_root.c_str(), 1);
        morvanta::platform::initDataPaths();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

} // namespace
