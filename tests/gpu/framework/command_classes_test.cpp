// Command, Function, Kernel and PassKernel on the real device: limits, textures, dispatches in
// one, two and three dimensions, argument binding.
#include "gpu/framework/function.h"
#include "gpu/framework/kernel.h"
#include "gpu/framework/pass_kernel.h"
#include "gpu/framework/view_port_holder.h"
#include "gpu/opencl/cl_api.h"
#include "gpu/opencl/memory_holder.h"
#include "gpu/opencl/quirks.h"
#include "gpu/opencl/texture_holder.h"
#include "tests/gpu/framework/gpu_test_kernels.h"
#include "tests/gpu/support/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using morvanta::CommandEncoder;
using morvanta::ComputeSize;
using morvanta::TextureDesc;
using morvanta::TextureHolder;
using morvanta::test::kTestLibrary;
using morvanta::test::queue;

using morvanta::test::contents;

// Runs the dispatch classes on the device behind queue() and compares what they leave in textures
// and buffers with values worked out on the host. Textures come from ramp, whose values all
// differ, so a shifted or skipped texel shows. Arguments are bound through a CommandEncoder, in a
// callback or a setup override, and the extent comes from that callback, from get_encoder_size or
// from the destination texture. Reading back is the last step, after execute or process. The view
// port test at the end is plain arithmetic and uses no queue.
std::shared_ptr<TextureHolder> ramp(std::size_t width, std::size_t height) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    // The length is in bytes, hence the division. A 9 by 5 texture holds 180 floats, from -2 up to
    // 42.75; quarter steps are exact in a float, which is what lets the tests compare for
    // equality.
    std::vector<float> values(desc.length() / sizeof(float));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i) * 0.25f - 2.0f;
    }
    return TextureHolder::Make(queue(), desc, values.data());
}

TEST(Command, WaitFlagAndTextureLimits) {
    morvanta::Command command(queue(), false);
    EXPECT_FALSE(command.get_wait_completed());
    command.set_wait_completed(true);
    EXPECT_TRUE(command.get_wait_completed());
    EXPECT_EQ(command.get_command_queue(), queue());

    cl_device_id device = nullptr;
    // The queue handle is handed out as a pointer to const, while OpenCL wants its own mutable
    // handle type, so both casts are needed. Asking the queue for its device ensures the limits
    // below belong to the device the command uses.
    clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(queue())),
                          CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    const auto limit = [&](cl_device_info what) {
        // The image limits queried here are size_t values. A failed query leaves zero, which then
        // fails the comparison instead of comparing garbage.
        size_t value = 0;
        clGetDeviceInfo(device, what, sizeof value, &value, nullptr);
        return value;
    };
    // A 2D image has no depth limit of its own, so the third component repeats the maximum width.
    EXPECT_EQ(command.get_texture_max_size(TextureDesc::Type::texture2D),
              (CommandEncoder::Size{limit(CL_DEVICE_IMAGE2D_MAX_WIDTH),
                                    limit(CL_DEVICE_IMAGE2D_MAX_HEIGHT),
                                    limit(CL_DEVICE_IMAGE2D_MAX_WIDTH)}));
    EXPECT_EQ(command.get_texture_max_size(TextureDesc::Type::texture3D),
              (CommandEncoder::Size{limit(CL_DEVICE_IMAGE3D_MAX_WIDTH),
                                    limit(CL_DEVICE_IMAGE3D_MAX_HEIGHT),
                                    limit(CL_DEVICE_IMAGE3D_MAX_DEPTH)}));
}

TEST(Command, MakeTextureChoosesTheTypeByItsExtents) {
    struct Case {
        std::size_t width, height, depth;
        TextureDesc::Type type;
    };
    morvanta::Command command(queue(), true);
    // Depth decides first: 8x1x3 is a 3D texture although its height is 1. Only with depth 1 does
    // the height matter, where 1 gives a 1D texture and 8 a 2D one.
    for (const Case c :
         {Case{8, 8, 1, TextureDesc::Type::texture2D}, Case{8, 1, 1, TextureDesc::Type::texture1D},
          Case{8, 8, 2, TextureDesc::Type::texture3D},
          Case{8, 1, 3, TextureDesc::Type::texture3D}}) {
        const auto texture = command.make_texture(c.width, c.height, c.depth);
        EXPECT_EQ(texture->get_type(), c.type) << c.width << "x" << c.height << "x" << c.depth;
        // The caller passes extents only, so the format, channel count and memory flags are the
        // ones make_texture fills in.
        EXPECT_EQ(texture->get_pixel_format(), TextureDesc::PixelFormat::rgba32float);
        EXPECT_EQ(texture->get_channels(), 4u);
        EXPECT_EQ(texture->get_desc().mem_flags, 1);
    }
}

TEST(Function, NameSizesAndTheWorkGroupRule) {
    morvanta::Function function(queue(), "kernel_mark_ids", true, kTestLibrary);
    EXPECT_EQ(function.get_name(), "kernel_mark_ids");
    EXPECT_EQ(function.get_library_path(), kTestLibrary);
    const std::size_t block_max = function.get_block_max_size();
    ASSERT_GE(block_max, 1u);
    // The limits are the device's own answers.
    const morvanta::DispatchLimits limits = function.get_dispatch_limits();
    EXPECT_EQ(limits.kernel_items, block_max);
    EXPECT_GE(limits.preferred_multiple, 1u);
    for (const std::size_t side : limits.item_sizes) {
        EXPECT_GE(side, 1u);
    }
    // The grid and block must equal what compute_size_for gives for the same limits, so the method
    // may add no rounding of its own.
    const ComputeSize size = function.ask_compute_size(CommandEncoder::Size{1920, 1080, 1});
    const ComputeSize rule = morvanta::compute_size_for(limits, 1920, 1080, 1);
    EXPECT_EQ(size.grid, rule.grid);
    EXPECT_EQ(size.block, rule.block);
    // The texture overload takes its extent from the texture, here 33 by 7 with depth 1, and must
    // reach the same grid as the explicit extent.
    EXPECT_EQ(function.ask_compute_size(ramp(33, 7)).grid,
              morvanta::compute_size_for(limits, 33, 7, 1).grid);
    // The block of a full frame stays within the kernel's maximum and the device's item sizes,
    // and on this CPU device within the bound of its worker stacks.
    const std::size_t items = size.block.width * size.block.height * size.block.depth;
    EXPECT_LE(items, block_max);
    EXPECT_LE(size.block.width, limits.item_sizes[0]);
    EXPECT_LE(size.block.height, limits.item_sizes[1]);
    // The worker stack bound below applies to CPU devices, so this states its precondition; run on
    // a GPU, the test fails here.
    EXPECT_TRUE(limits.cpu) << "the test device is a CPU device";
    EXPECT_LE(items, morvanta::opencl::kCpuWorkGroupItems);
}

// Every work item inside the extent runs once, in the dimensions the size asks for.
TEST(Function, DispatchesInOneTwoAndThreeDimensions) {
    struct Case {
        const char* name;
        CommandEncoder::Size extent;
        bool by_rule; // else a fixed single-row size
        int dimensions;
    };
    // The first and third rows have the same extent but expect 1 and 2: the dimension count
    // follows from the ComputeSize used, not from the extent alone. The rule dispatches even a
    // single row in two dimensions, and goes to three when there is depth.
    const Case cases[] = {
        {"one row of blocks", {37, 1, 1}, false, 1},
        {"image by the rule", {37, 23, 1}, true, 2},
        {"single row by the rule", {37, 1, 1}, true, 2},
        {"volume by the rule", {5, 6, 7}, true, 3},
    };
    morvanta::Function function(queue(), "kernel_mark_ids", true, kTestLibrary);
    for (const Case& c : cases) {
        const std::size_t count = c.extent.width * c.extent.height * c.extent.depth;
        // No dispatch has -1 dimensions, so an element that no work item reached keeps a value
        // that fails the comparison.
        const std::vector<std::int32_t> unset(count, -1);
        const auto marks =
            morvanta::MemoryHolder::Make(queue(), unset.data(), count * sizeof(std::int32_t));
        // Shared by both forms of execute so that they differ only in where the size comes from.
        // The kernel receives the true extent because the grid may be larger than it.
        const auto arguments = [&](CommandEncoder& encoder) {
            encoder.set(marks, 0);
            encoder.set(static_cast<std::int32_t>(c.extent.width), 1);
            encoder.set(static_cast<std::int32_t>(c.extent.height), 2);
            encoder.set(static_cast<std::int32_t>(c.extent.depth), 3);
        };
        if (c.by_rule) {
            // This callback both binds the arguments and returns the extent, from which the
            // function derives grid and block.
            function.execute([&](CommandEncoder& encoder) {
                arguments(encoder);
                return c.extent;
            });
        } else {
            const std::size_t block = 16;
            // The width is rounded up to whole blocks: 37 items in blocks of 16 give (37 + 15) /
            // 16 = 3 groups and a grid of 48. The 11 items past the extent have no element in
            // marks, so the kernel must leave them out.
            const ComputeSize row{{(c.extent.width + block - 1) / block * block, 1, 1},
                                  {block, 1, 1},
                                  (c.extent.width + block - 1) / block};
            function.execute(row, arguments);
        }
        std::vector<std::int32_t> back(count);
        ASSERT_EQ(marks->get_contents(back.data(), count * sizeof(std::int32_t)).code.value(), 0);
        EXPECT_EQ(back, std::vector<std::int32_t>(count, c.dimensions)) << c.name;
    }
}

TEST(Kernel, BindsSourceAndDestinationAndRunsOverTheDestination) {
    const auto source = ramp(9, 5);
    // Made without initial data, so the values compared below can only come from the kernel.
    const auto destination = TextureHolder::Make(queue(), source->get_desc());
    morvanta::Kernel kernel(queue(), "kernel_add_one", source, destination, true, kTestLibrary);
    kernel.process();
    const std::vector<float> in = contents(source);
    const std::vector<float> out = contents(destination);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], in[i] + 1.0f) << i;
    }
}

TEST(Kernel, OnlyADestinationIsBoundAtIndexZero) {
    const auto destination = ramp(4, 3);
    morvanta::Kernel fill(queue(), "kernel_fill", nullptr, destination, true, kTestLibrary);
    // The destination holds index 0 when there is no source, so the fill value goes to index 1.
    // The returned size is empty, yet the whole texture is filled: the extent then comes from the
    // destination.
    fill.argument_callback = [](CommandEncoder& encoder) {
        encoder.set(7.5f, 1);
        return CommandEncoder::Size{};
    };
    fill.process();
    EXPECT_EQ(contents(destination), std::vector<float>(4 * 3 * 4, 7.5f));
}

TEST(Kernel, WithoutTexturesTheExtentMustComeFromTheKernel) {
    morvanta::Kernel plain(queue(), "kernel_fill", nullptr, nullptr, true, kTestLibrary);
    try {
        plain.process();
        // FAIL returns from the test without throwing std::runtime_error, so the handler below
        // does not catch it and the second half does not run.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "get_encoder_size must be defined for kernel: kernel_fill");
    }

    // With no texture to take an extent from, a subclass supplies it by overriding
    // get_encoder_size. No texture takes up an index either, so setup starts at 0.
    struct Marks : morvanta::Kernel {
        explicit Marks(std::shared_ptr<morvanta::MemoryHolder> buffer)
            : Kernel(queue(), "kernel_mark_ids", nullptr, nullptr, true, kTestLibrary)
            , marks(std::move(buffer)) {}
        void setup(CommandEncoder& encoder) override {
            encoder.set(marks, 0);
            encoder.set(std::int32_t{6}, 1);
            encoder.set(std::int32_t{2}, 2);
            encoder.set(std::int32_t{1}, 3);
        }
        // Must agree with the extents bound in setup and with the buffer: 6 * 2 * 1 = 12 elements.
        CommandEncoder::Size get_encoder_size() override { return {6, 2, 1}; }
        std::shared_ptr<morvanta::MemoryHolder> marks;
    };
    Marks marks(morvanta::MemoryHolder::Make(queue(), 12 * sizeof(std::int32_t)));
    marks.process();
    std::vector<std::uint8_t> bytes;
    // The vector starts empty and no count is passed, so this overload sizes it itself; the 12
    // values read below rely on it holding 48 bytes.
    ASSERT_EQ(marks.marks->get_contents(bytes).code.value(), 0);
    const auto* values = reinterpret_cast<const std::int32_t*>(bytes.data());
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 12), std::vector<std::int32_t>(12, 2));
}

TEST(Kernel, OneTextureIsNeverBoundAsTwoArguments) {
    const auto texture = ramp(4, 4);
    morvanta::PassKernel pass(queue(), texture, texture, true, "");
    // Construction with one texture in both roles succeeds; the error is raised only when process
    // runs.
    EXPECT_THROW(pass.process(), std::runtime_error);
}

TEST(PassKernel, CopiesEqualSizesExactly) {
    const auto source = ramp(37, 23);
    const auto destination = TextureHolder::Make(queue(), source->get_desc());
    morvanta::PassKernel pass(queue(), source, destination, false, "");
    EXPECT_EQ(pass.get_name(), "kernel_morvanta_pass");
    pass.process();
    // Without the wait flag the blocking read still follows the kernel on the in-order queue.
    EXPECT_EQ(contents(destination), contents(source));
}

TEST(ViewPortHolder, OriginIsClampedAndTheSizeKeptInsideTheFrame) {
    using Pair = morvanta::ViewPortHolder::Pair;
    struct Case {
        Pair origin, size, expected_origin, expected_size;
    };
    // In the first case x 1.2 is clamped to 1, leaving no width, while y -0.1 becomes 0 and the
    // height stays 0.5, not reduced by the part cut off. In the second, 0.5 + 0.75 passes the far
    // edge, so the height shrinks to 1 - 0.5 = 0.5.
    const Case cases[] = {
        {{1.2f, -0.1f}, {0.5f, 0.5f}, {1.0f, 0.0f}, {0.0f, 0.5f}},
        {{0.25f, 0.5f}, {0.5f, 0.75f}, {0.25f, 0.5f}, {0.5f, 0.5f}},
        {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const morvanta::ViewPortHolder view(c.origin, c.size, {640, 480}, {6000, 4000});
        EXPECT_FLOAT_EQ(view.get_origin().x, c.expected_origin.x);
        EXPECT_FLOAT_EQ(view.get_origin().y, c.expected_origin.y);
        EXPECT_FLOAT_EQ(view.get_size().x, c.expected_size.x);
        EXPECT_FLOAT_EQ(view.get_size().y, c.expected_size.y);
        // The pixel sizes pass through untouched by the clamping; checking one component of each
        // also shows that the third and fourth arguments are not swapped.
        EXPECT_FLOAT_EQ(view.get_full_size().x, 6000.0f);
        EXPECT_FLOAT_EQ(view.get_extent().y, 480.0f);
    }
}

} // namespace
