/*
 * Holds what the GPU tests share for the life of a process. The command queue and the film
 * catalogue are function-local statics, made at the first call and kept. The data root has to be
 * set before the catalogue is first asked for, which is why it can be registered as a GoogleTest
 * environment, whose SetUp runs ahead of the first test. A second environment finishes the queued
 * device work once the last test is over.
 */
#include "tests/gpu/support/gpu_test_support.h"

#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/texture_holder.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace morvanta::test {

const void* queue() {
    static const void* lent = gpu_device_cache::instance().get_default_command_queue();
    return lent;
}

void use_data_root(const std::string& folder) {
    // Set before initDataPaths runs; the final 1 replaces a value inherited from the shell.
    setenv("MORVANTA_USER_LOCAL", folder.c_str(), 1);
    platform::initDataPaths();
}

const std::shared_ptr<platform::CoreAssetsManager>& catalogue() {
    static const auto made =
        std::make_shared<platform::CoreAssetsManager>(platform::userContainerId);
    return made;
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

// Every test program ends after the work its tests left queued, as the editor does.
class FinishQueuedWork : public ::testing::Environment {
public:
    void TearDown() override { gpu_device_cache::finish_all_queued_work(); }
};

// Initialising this constant registers the environment before main runs the tests. GoogleTest owns
// the object and deletes it, so nothing here may.
[[maybe_unused]] const ::testing::Environment* const kFinishQueuedWork =
    ::testing::AddGlobalTestEnvironment(new FinishQueuedWork);

} // namespace

::testing::Environment* data_root_environment(std::string folder) {
    return ::testing::AddGlobalTestEnvironment(new DataRoot(std::move(folder)));
}

void queue_unbuilt_kernels(const void* lent) {
    // Context and device are taken from the lent queue, so the program is built for the device
    // that runs it. These queries add no reference, so neither handle is released below.
    const auto queue = static_cast<cl_command_queue>(const_cast<void*>(lent));
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    const char* source = "__kernel void spin(__global float* data) {\n"
                         "    const size_t i = get_global_id(0);\n"
                         "    float x = data[i];\n"
                         "    for (int k = 0; k < 64; ++k) {\n"
                         "        x = sin(x) * cos(x) + exp(x * 0.001f);\n"
                         "    }\n"
                         "    data[i] = x;\n"
                         "}\n";
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr), CL_SUCCESS);
    cl_kernel kernel = clCreateKernel(program, "spin", &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const std::size_t global = 4096;
    cl_mem data =
        clCreateBuffer(context, CL_MEM_READ_WRITE, global * sizeof(float), nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    clSetKernelArg(kernel, 0, sizeof data, &data);
    // Each size divides 4096 evenly, as a uniform work-group size must: 512 gives 8 groups, 1
    // gives 4096.
    for (const std::size_t local : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}) {
        clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
    }
    // Submits the commands without waiting; clFinish here would end the very state the caller
    // wants.
    clFlush(queue);
    // Released now; the driver keeps them until the queued work is done.
    clReleaseMemObject(data);
    clReleaseKernel(kernel);
    clReleaseProgram(program);
}

std::vector<float> contents(const std::shared_ptr<TextureHolder>& texture) {
    // The length is in bytes: a 16 x 12 texture of four floats per texel has 3072, so 768 values.
    std::vector<float> values(texture->get_length() / sizeof(float));
    const Error error = texture->get_contents(values.data(), texture->get_length());
    // EXPECT, since ASSERT returns without a value and does not compile in a function that returns
    // one.
    EXPECT_EQ(error.code.value(), 0) << error.message();
    return values;
}

} // namespace morvanta::test
