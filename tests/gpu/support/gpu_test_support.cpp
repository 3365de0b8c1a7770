#include "tests/gpu/support/gpu_test_support.h"

#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace morvanta::test {

const void* queue() {
    static const void* lent = gpu_device_cache::instance().get_default_command_queue();
    return lent;
}

void use_data_root(const std::string& folder) {
    setenv("MORVANTA_USER_LOCAL", folder.c_str(), 1);
    platform::initDataPaths();
}

std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> values(texture->get_length() / sizeof(float));
    const Error error = texture->get_contents(values.data(), texture->get_length());
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return values;
}

} // namespace morvanta::test
