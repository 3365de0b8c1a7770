// In builds with assertions, each bound argument is checked once against what the program
// declares at that index, and a mismatch names the kernel and the index.
#include "gpu/opencl/cl_command_encoder.h"
#include "gpu/opencl/context.h"
#include "gpu/opencl/gpu_device_cache.h"
#include "gpu/opencl/handle.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/quirks.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/opencl/argument_kernels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Turns the outcome of an action into text that can be compared: the what() of a thrown
// std::exception, or the literal "no error" when the action returns. Anything not derived from
// std::exception passes through to the test framework.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(ArgumentCheck, AWrongKindAtAnIndexNamesTheKernelAndTheIndex) {
#ifdef NDEBUG
    // The skip returns from the test body, so with NDEBUG no queue is borrowed and no kernel is
    // built.
    GTEST_SKIP() << "argument checks are built with assertions only";
#endif
    morvanta::gpu_device_cache& registry = morvanta::gpu_device_cache::instance();
    const void* queue = registry.get_default_command_queue();
    ASSERT_NE(queue, nullptr) << "no OpenCL device";
    // The registry lends queues as const void*, so the constness has to be cast away before the
    // handle can serve as a cl_command_queue.
    const morvanta::opencl::Context context(
        static_cast<cl_command_queue>(const_cast<void*>(queue)));
    std::string text;
    loadArgumentKernelSource(text);
    const char* source = text.c_str();
    const std::size_t length = text.size();
    cl_int status = CL_SUCCESS;
    const morvanta::opencl::ProgramHandle program(
        clCreateProgramWithSource(context.context, 1, &source, &length, &status));
    // Checked here because clCreateKernel below writes its result into the same variable.
    ASSERT_EQ(status, CL_SUCCESS);
    const std::string options = morvanta::opencl::build_options(context.device);
    ASSERT_EQ(clBuildProgram(program.get(), 1, &context.device, options.c_str(), nullptr, nullptr),
              CL_SUCCESS);
    const std::string name = "kernel_argument_kinds";
    const morvanta::opencl::KernelHandle kernel(
        clCreateKernel(program.get(), name.c_str(), &status));
    ASSERT_EQ(status, CL_SUCCESS);

    morvanta::TextureDesc flat;
    flat.width = 4;
    flat.height = 2;
    // Copies the 4x2 extent first, so the volume differs from the flat texture only in depth and
    // type.
    morvanta::TextureDesc volume = flat;
    volume.depth = 2;
    volume.type = morvanta::TextureDesc::Type::texture3D;
    const auto image = morvanta::TextureHolder::Make(queue, flat);
    const auto cube = morvanta::TextureHolder::Make(queue, volume);
    const auto buffer = morvanta::MemoryHolder::Make(queue, 64);
    const float gain = 2.0f;
    // A double has 8 bytes where the float accepted at index 2 has 4, so the size alone gives the
    // mismatch away.
    const double wide = 2.0;

    using Bind = std::function<void(morvanta::opencl::CommandEncoder&)>;
    struct Case {
        const char* what;
        Bind bind;
        // Compared as a prefix, so a case may spell out the whole message or only its opening,
        // "Argument 2 of kernel kernel_argument_kinds".
        std::string error; // empty: accepted
    };
    const std::string opening = "Argument ";
    // What index 0 is declared as depends on how the device stores textures: a pointer when
    // textures live in buffers, an image object otherwise. The expected text has to follow the
    // same choice.
    const std::string flat_declared = morvanta::opencl::texture_storage(context.device) ==
                                              morvanta::opencl::TextureStorage::buffers
                                          ? "Texture2d*"
                                          : "image2d_t";
    const Case cases[] = {
        {"each kind where declared",
         [&](auto& e) {
             // Index 3 stays unbound here. That does no harm, since the check runs while binding
             // and nothing is dispatched in this test.
             e.set(image, 0);
             e.set(buffer, 1);
             e.set(&gain, sizeof gain, 2);
             e.set(cube, 4);
         },
         ""},
        {"buffer for an image", [&](auto& e) { e.set(buffer, 0); },
         "Argument 0 of kernel kernel_argument_kinds is declared " + flat_declared +
             ", but a buffer was bound"},
        {"image for a pointer", [&](auto& e) { e.set(image, 1); }, opening + "1 of kernel " + name},
        {"a value of the wrong size", [&](auto& e) { e.set(&wide, sizeof wide, 2); },
         opening + "2 of kernel " + name},
        {"a 2D texture for a volume", [&](auto& e) { e.set(image, 4); },
         opening + "4 of kernel " + name},
        {"a texture for a value", [&](auto& e) { e.set(image, 3); },
         opening + "3 of kernel " + name},
    };
    for (const Case& c : cases) {
        // A fresh encoder checks every index again.
        morvanta::opencl::CommandEncoder encoder(kernel.get(), context.device, name);
        // The error has to come out of set() itself, as the action does nothing but bind.
        const std::string message = message_of([&] { c.bind(encoder); });
        if (c.error.empty()) {
            EXPECT_EQ(message, "no error") << c.what;
        } else {
            // rfind with start position 0 can match only at the very beginning, so 0 means the
            // message starts with the expected text and npos means it does not.
            EXPECT_EQ(message.rfind(c.error, 0), 0u) << c.what << ": " << message;
        }
    }
    registry.return_command_queue(queue);
}

} // namespace
