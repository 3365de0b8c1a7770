#include "tests/gpu/support/gpu_test_support.h"

#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace morvanta::test {

const void* queue() {
    static const void* lent = gpu_device_cache::instance().get_default_command_queue();
    return lent;
}

void use_data_root(const std::string& folder) {
    setenv("MORVANTA_USER_LOCAL", folder.c_str(), 1);
    platform::initDataPaths();
}

namespace {

class DataRoot : public ::testing::Environment {
public:
    explicit DataRoot(std::string folder)
        : m_folder(std::move(folder)) {}
    void SetUp() override { use_data_root(m_folder); }

private:
    std::string m_folder;
};

} // namespace

::testing::Environment* data_root_environment(std::string folder) {
    return ::testing::AddGlobalTestEnvironment(new DataRoot(std::move(folder)));
}

std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> values(texture->get_length() / sizeof(float));
    const Error error = texture->get_contents(values.data(), texture->get_length());
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return values;
}

} // namespace morvanta::test
