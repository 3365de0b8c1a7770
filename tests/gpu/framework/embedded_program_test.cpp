// Builds the embedded OpenCL program on the device this machine has and runs the pass kernel.
// A missing device is a failure: the product cannot work without one.
#include "core/states/hash.h"
#include "gpu/framework/program_build_costs.h"
#include "gpu/framework/shaders/embedded_program.h"
#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/program_source.h"
#include "gpu/opencl/quirks.h"
#include "gpu/opencl/texture_desc.h"
#include "gpu/opencl/texture_holder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(EmbeddedProgram, CarriesItsTextAndHash) {
    // Starting from a non-empty string shows whether the loader replaces the old contents:
    // leftover text would pass the emptiness check, but would not match a hash taken over the
    // program's text alone.
    std::string text = "stale";
    const std::size_t hash = loadEmbeddedKernelSource(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(hash, morvanta::fnv1a_64(text));
    EXPECT_NE(text.find("kernel_morvanta_pass"), std::string::npos);
    // Line markers survive preprocessing, relative to the source root.
    EXPECT_NE(text.find("gpu/framework/shaders/generic/PassKernel.cl\" 1"), std::string::npos);
    // The hash covers the whole text, line markers included, so a directory name in a marker would
    // change the hash even where the kernels are the same.
    EXPECT_EQ(text.find("/work/"), std::string::npos);
}

// The parts are balanced by the measured costs: each names a kernel of the program (a renamed
// kernel would otherwise weigh its length unnoticed), and the split still holds every kernel.
TEST(EmbeddedProgram, BuildCostsNameItsKernelsAndItsPartsHoldThemAll) {
    using morvanta::impl::ProgramParts;
    std::string text;
    loadEmbeddedKernelSource(text);
    const ProgramParts by_length(text);
    // The costs go in by pointer; the split above is made without them and serves as the reference
    // for which kernels must be present.
    const ProgramParts parts(text, ProgramParts::kParts, &morvanta::program_build_costs());
    ASSERT_EQ(parts.count(), ProgramParts::kParts);
    const auto kernels = [](const ProgramParts& split) {
        // A multiset keeps repeats, so a kernel placed in two parts is counted twice and breaks
        // the comparisons below, where a set would hide it.
        std::multiset<std::string> names;
        for (int part = 0; part < split.count(); ++part) {
            EXPECT_FALSE(split.kernels(part).empty()) << part;
            for (const std::string& name : split.kernels(part)) {
                names.insert(name);
            }
        }
        return names;
    };
    const std::multiset<std::string> names = kernels(parts);
    // Costs may move kernels between parts but must neither drop nor repeat one.
    EXPECT_EQ(names, kernels(by_length));
    for (const auto& [kernel, cost] : morvanta::program_build_costs()) {
        EXPECT_EQ(names.count(kernel), 1u) << kernel << " is costed but not in the program";
    }
}

TEST(EmbeddedProgram, BuildsAndRunsThePassKernelOnTheDevice) {
    cl_uint platform_count = 0;
    // With no room for handles the call returns just the count, which sizes the vector for the
    // second call.
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &platform_count), CL_SUCCESS)
        << "no OpenCL platform: install the OpenCL device (./test.sh does)";
    std::vector<cl_platform_id> platforms(platform_count);
    clGetPlatformIDs(platform_count, platforms.data(), nullptr);

    // The handle stays null until a platform yields a device of any type, so the check after the
    // loop also covers platforms that have none.
    cl_device_id device = nullptr;
    for (auto platform : platforms) {
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) == CL_SUCCESS) {
            break;
        }
    }
    ASSERT_NE(device, nullptr) << "no OpenCL device found";

    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    // Null properties give an in-order queue, which is why the commands below pass no events to
    // one another.
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &status);
    ASSERT_EQ(status, CL_SUCCESS);

    std::string text;
    loadEmbeddedKernelSource(text);
    const char* source = text.c_str();
    const size_t length = text.size();
    cl_program program = clCreateProgramWithSource(context, 1, &source, &length, &status);
    ASSERT_EQ(status, CL_SUCCESS);
    const std::string options = morvanta::opencl::build_options(device);
    status = clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr);
    if (status != CL_SUCCESS) {
        // The log is fetched in two steps, first its size and then its bytes, and FAIL then leaves
        // the test before the unbuilt program is used.
        size_t log_size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &log_size);
        std::string log(log_size, '\0');
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, log_size, log.data(), nullptr);
        FAIL() << "build failed (" << status << "):\n" << log;
    }

    cl_kernel kernel = clCreateKernel(program, "kernel_morvanta_pass", &status);
    ASSERT_EQ(status, CL_SUCCESS);

    // The sides differ, so swapping width and height changes the layout. They give 37 * 23 * 4 =
    // 3404 floats.
    constexpr size_t width = 37, height = 23;
    std::vector<float> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Values outside [0, 1] must pass untouched through a float texture.
        pixels[i] = static_cast<float>(i) * 0.01f - 2.0f;
    }
    // The product's textures, in the storage the program was built for.
    morvanta::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    const auto input = desc.make(queue, pixels.data());
    const auto output = desc.make(queue, nullptr);
    // clSetKernelArg takes the address of a cl_mem, hence the local copies. The test never
    // releases these handles, and the two holders must outlive the kernel run.
    const cl_mem input_memory = static_cast<cl_mem>(const_cast<void*>(input->get_memory()));
    const cl_mem output_memory = static_cast<cl_mem>(const_cast<void*>(output->get_memory()));

    ASSERT_EQ(clSetKernelArg(kernel, 0, sizeof input_memory, &input_memory), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(kernel, 1, sizeof output_memory, &output_memory), CL_SUCCESS);
    // One work item runs per texel. The local size is left to the driver, since 37 and 23 are both
    // prime and no ordinary group size divides them.
    const size_t global[2] = {width, height};
    ASSERT_EQ(
        clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, nullptr, 0, nullptr, nullptr),
        CL_SUCCESS);

    // The inputs run from -2.0 to about 32.03, so a value the kernel never wrote stays at -100 and
    // cannot match by chance.
    std::vector<float> result(pixels.size(), -100.0f);
    ASSERT_EQ(output->get_contents(result).code.value(), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The comparison is exact, so any rounding on the way fails. Index 150, for example, is
        // reported as texel 37, channel 2, which is the first texel of the second row.
        ASSERT_EQ(result[i], pixels[i]) << "texel " << i / 4 << " channel " << i % 4;
    }

    clReleaseKernel(kernel);
    clReleaseProgram(program);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
}

} // namespace
