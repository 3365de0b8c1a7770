#include "tests/gpu/framework/gpu_test_kernels.h"

#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Looked up by name in the running program: keep the symbols' names in step with kTestLibrary.
extern "C" const char tests_gpu_framework_test_kernels_cl[] = R"CL(
__kernel void kernel_add_one(texture2d_r source, texture2d_w destination) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_texture_width(destination) || gid.y >= get_texture_height(destination)) {
        return;
    }
    write_image(destination, read_image(source, gid) + (float4)(1.0f), gid);
}

__kernel void kernel_fill(texture2d_w destination, float value) {
    const int2 gid = (int2)(get_global_id(0), get_global_id(1));
    if (gid.x >= get_texture_width(destination) || gid.y >= get_texture_height(destination)) {
        return;
    }
    write_image(destination, (float4)(value), gid);
}

// Each work item inside the extent writes the number of work dimensions it ran in.
__kernel void kernel_mark_ids(__global int* marks, int width, int height, int depth) {
    const size_t x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
    if (x >= width || y >= height || z >= depth) {
        return;
    }
    marks[(z * height + y) * width + x] = (int)get_work_dim();
}
)CL";

extern "C" const std::uint32_t tests_gpu_framework_test_kernels_cl_len =
    sizeof(tests_gpu_framework_test_kernels_cl) - 1;

namespace {

// The program cache of these tests lives in the build folder, shared by their processes, never in
// the user's data root.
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
