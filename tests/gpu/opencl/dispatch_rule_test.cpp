// The work-group rule, the work dimensions, the status checker and the packing of argument values.
#include "gpu/opencl/check.h"
#include "gpu/opencl/command_encoder.h"
#include "gpu/opencl/impl_function.h"
#include "gpu/opencl/quirks.h"
#include "tests/core/states/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using morvanta::CommandEncoder;
using morvanta::ComputeSize;

// Each row gives a kernel maximum and an extent, then the block, the padded grid, the block count
// and the dimensions expected. With maximum 256 and extent 1920x1080 the block is 16x16; 1080 is
// not a multiple of 16, so the height grows to 1088, which makes 120 by 68 blocks.
TEST(WorkGroupRule, BlocksAndGridsByKernelMaximum) {
    struct Case {
        std::size_t block_max;
        CommandEncoder::Size extent;
        CommandEncoder::Size block;
        CommandEncoder::Size grid;
        // Counts blocks across width and height only: the row with extent 65x65x65 expects 2 * 5 =
        // 10 although its grid is 65 deep.
        std::size_t blocks;
        // Follows the padded grid, not the extent: 1000x1 becomes 1008x16 and needs two
        // dimensions, while 20x1 becomes 24x1 and needs one.
        unsigned dimensions;
    };
    const Case cases[] = {
        {256, {1920, 1080, 1}, {16, 16, 1}, {1920, 1088, 1}, 120 * 68, 2},
        {256, {1000, 1, 1}, {16, 16, 1}, {1008, 16, 1}, 63, 2},
        {512, {256, 1, 1}, {32, 16, 1}, {256, 16, 1}, 8, 2},
        {1024, {65, 65, 65}, {64, 16, 1}, {128, 80, 65}, 2 * 5, 3},
        {2048, {100, 100, 1}, {64, 32, 1}, {128, 128, 1}, 2 * 4, 2},
        {4096, {6000, 4000, 1}, {128, 32, 1}, {6016, 4000, 1}, 47 * 125, 2},
        {128, {20, 20, 1}, {16, 8, 1}, {32, 24, 1}, 2 * 3, 2},
        // Below 16 the rule would make empty blocks: one row of the kernel's maximum.
        {8, {20, 1, 1}, {8, 1, 1}, {24, 1, 1}, 3, 1},
        {1, {5, 3, 1}, {1, 1, 1}, {5, 3, 1}, 15, 2},
        {0, {5, 3, 1}, {1, 1, 1}, {5, 3, 1}, 15, 2},
    };
    for (const Case& c : cases) {
        const ComputeSize size = morvanta::compute_size_for(c.block_max, c.extent.width,
                                                            c.extent.height, c.extent.depth);
        const std::string row = "maximum " + std::to_string(c.block_max) + ", extent " +
                                std::to_string(c.extent.width) + "x" +
                                std::to_string(c.extent.height) + "x" +
                                std::to_string(c.extent.depth);
        EXPECT_EQ(size.block, c.block) << row;
        EXPECT_EQ(size.grid, c.grid) << row;
        EXPECT_EQ(size.threads_in_grid, c.blocks) << row;
        EXPECT_EQ(morvanta::impl::work_dimensions(size), c.dimensions) << row;
    }
}

// CPU devices keep a work-group's private values on one worker thread's stack: their groups stay
// small whatever the kernel allows. The preferred multiple widens the rows, the device's item
// sizes bound each side.
TEST(WorkGroupRule, DeviceLimitsShapeTheBlock) {
    using morvanta::DispatchLimits;
    struct Case {
        const char* name;
        // In order: the kernel's maximum, the preferred multiple, the largest item count for each
        // side, and whether the device is a CPU. A multiple of 0 states no preference.
        DispatchLimits limits;
        // Rows take the multiple and columns share what is left: 256 items with a multiple of 32
        // give 32x8. A multiple of 256 does not fit a kernel maximum of 128 and is ignored,
        // leaving 16x8. On a CPU even a maximum of 4096 gives 16x16.
        CommandEncoder::Size block;
    };
    const Case cases[] = {
        {"cpu, kernel of 4096", {4096, 8, {4096, 4096, 4096}, true}, {16, 16, 1}},
        {"cpu, kernel of 128", {128, 8, {4096, 4096, 4096}, true}, {16, 8, 1}},
        {"cpu, kernel of 8", {8, 8, {4096, 4096, 4096}, true}, {8, 1, 1}},
        {"gpu, warps of 32", {256, 32, {1024, 1024, 64}, false}, {32, 8, 1}},
        {"gpu, wavefronts of 64", {256, 64, {1024, 1024, 1024}, false}, {64, 4, 1}},
        {"gpu, multiple above the kernel", {128, 256, {1024, 1024, 1024}, false}, {16, 8, 1}},
        {"gpu of 1024", {1024, 32, {1024, 1024, 64}, false}, {64, 16, 1}},
        {"rows of at most 8 items", {256, 0, {8, 512, 1}, false}, {8, 32, 1}},
        {"columns of at most 4 items", {256, 0, {256, 4, 1}, false}, {16, 4, 1}},
        {"small kernel, short rows", {12, 0, {4, 4, 4}, false}, {4, 1, 1}},
        {"nothing known", {}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // The extent is the same for every row, so a difference in the block comes from the limits
        // alone.
        const ComputeSize size = morvanta::compute_size_for(c.limits, 1000, 700, 1);
        EXPECT_EQ(size.block, c.block) << c.name;
        EXPECT_EQ(size.grid.width % size.block.width, 0u) << c.name;
        EXPECT_GE(size.grid.width, 1000u) << c.name;
        EXPECT_GE(size.grid.height, 700u) << c.name;
    }
}

// Over many limits and extents the block never exceeds the kernel's maximum, the device's item
// sizes or the CPU bound, and the grid covers the extent in whole blocks.
TEST(WorkGroupRule, BlocksStayWithinEveryLimit) {
    // Runs 12 * 7 * 5 * 2 = 840 combinations. Maxima such as 7, 100 and 1500 are not powers of
    // two, so a rule that only works by halving or doubling exact sizes would show here.
    for (const std::size_t kernel : {1, 7, 16, 48, 100, 192, 256, 300, 640, 1024, 1500, 4096}) {
        for (const std::size_t multiple : {0, 1, 4, 8, 32, 64, 128}) {
            for (const std::size_t item : {0, 2, 16, 64, 4096}) {
                for (const bool cpu : {false, true}) {
                    const morvanta::DispatchLimits limits{kernel, multiple, {item, item, 1}, cpu};
                    // 37 and 23 are both prime, so blocks of even width or height always force the
                    // grid to be padded.
                    const ComputeSize size = morvanta::compute_size_for(limits, 37, 23, 1);
                    const std::string row = std::to_string(kernel) + " " +
                                            std::to_string(multiple) + " " + std::to_string(item) +
                                            (cpu ? " cpu" : "");
                    // Depth can be left out of the product because the items are limited to 1 on
                    // that side.
                    const std::size_t items = size.block.width * size.block.height;
                    EXPECT_GE(items, 1u) << row;
                    EXPECT_LE(items, std::max<std::size_t>(kernel, 1)) << row;
                    if (cpu) {
                        EXPECT_LE(items, morvanta::opencl::kCpuWorkGroupItems) << row;
                    }
                    // An item size of 0 means the limit is unknown and sets no bound; comparing
                    // against it would fail for every block.
                    if (item != 0) {
                        EXPECT_LE(size.block.width, item) << row;
                        EXPECT_LE(size.block.height, item) << row;
                    }
                    EXPECT_EQ(size.grid.width % size.block.width, 0u) << row;
                    EXPECT_EQ(size.grid.height % size.block.height, 0u) << row;
                    EXPECT_GE(size.grid.width, 37u) << row;
                    EXPECT_GE(size.grid.height, 23u) << row;
                }
            }
        }
    }
}

// The text is the framework's own; the log line names the call and the symbolic status.
TEST(StatusChecker, LogsTheCallAndTheSymbolicStatus) {
    EXPECT_EQ(morvanta::opencl::status_name(CL_INVALID_WORK_GROUP_SIZE),
              "CL_INVALID_WORK_GROUP_SIZE");
    // A code without a symbolic name keeps its number in the text, so it can still be looked up.
    EXPECT_EQ(morvanta::opencl::status_name(-12345), "CL_STATUS(-12345)");
    // Has to exist before the failing check, as it collects the lines logged from then on.
    morvanta::testing::LogLines log;
    try {
        morvanta::opencl::check(CL_INVALID_WORK_GROUP_SIZE, "clEnqueueNDRangeKernel",
                                "Unable to enqueue kernel: k error code: -54");
        FAIL() << "no error";
    } catch (const morvanta::opencl::call_error& error) {
        // The exception carries the given text unchanged; the call and the status are separate
        // members, and only the log line joins all three.
        EXPECT_STREQ(error.what(), "Unable to enqueue kernel: k error code: -54");
        EXPECT_EQ(error.status(), CL_INVALID_WORK_GROUP_SIZE);
        EXPECT_EQ(error.call(), "clEnqueueNDRangeKernel");
    }
    EXPECT_NO_THROW(morvanta::opencl::check(CL_SUCCESS, "clFinish", "never"));
    // Compared after the successful check as well, so the single entry also proves that success
    // logs nothing.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Unable to enqueue kernel: k error code: -54 "
                                       "[clEnqueueNDRangeKernel: CL_INVALID_WORK_GROUP_SIZE]"});
}

// Keeps the bytes each argument index received.
struct RecordingEncoder : CommandEncoder {
    using CommandEncoder::set;
    // A fixed maximum makes computed sizes independent of any device; 256 leads to blocks of
    // 16x16.
    std::size_t get_block_max_size() override { return 256; }
    // The typed overloads end up here with their packed bytes. The bytes are copied, since the
    // source may be a temporary that is gone when the test reads them, and a second value at the
    // same index replaces the first.
    void set(const void* bytes, std::size_t length, int index) override {
        const auto* begin = static_cast<const unsigned char*>(bytes);
        arguments[index].assign(begin, begin + length);
    }
    void set(const std::shared_ptr<morvanta::MemoryHolder>&, int) override {}
    void set(const std::shared_ptr<morvanta::TextureHolder>&, int) override {}

    template <typename T>
    std::vector<T> as(int index) const {
        const auto& bytes = arguments.at(index);
        // Integer division keeps whole values only, so a length that is not a multiple of the
        // element size loses its tail. Tests that care about the exact size look at the raw bytes
        // instead.
        std::vector<T> values(bytes.size() / sizeof(T));
        // Copied rather than cast, because a byte array gives no right to read it as another type.
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }
    std::map<int, std::vector<unsigned char>> arguments;
};

// Stands for a caller's own plain struct, which has to arrive byte for byte. The assertion below
// pins it at 8 bytes, that is, without padding.
struct DeviceRecord {
    float gain;
    std::int32_t mode;
};
static_assert(sizeof(DeviceRecord) == 8);

TEST(ArgumentPacking, ValuesTakeTheirOpenCLLayouts) {
    RecordingEncoder encoder;
    // OpenCL gives a three-component vector the size of four, so this must arrive as 16 bytes with
    // a zero in the last place, while arrays of two and four keep their length.
    encoder.set(std::array<float, 3>{1, 2, 3}, 0);
    encoder.set(std::array<float, 4>{1, 2, 3, 4}, 1);
    encoder.set(std::array<float, 2>{5, 6}, 2);
    // A bool cannot be a kernel argument in OpenCL, so it travels as a 32-bit 0 or 1. Arrays of
    // bool are widened element by element, and three of them are padded to four like other
    // vectors.
    encoder.set(true, 3);
    encoder.set(std::array<bool, 3>{true, false, true}, 4);
    encoder.set(std::array<bool, 2>{false, true}, 5);
    encoder.set(std::array<std::int32_t, 3>{-1, 2, -3}, 6);
    encoder.set(std::array<std::uint32_t, 2>{7, 8}, 7);
    // Narrow integers and characters keep their own width; widening them would give clSetKernelArg
    // a size the kernel does not declare.
    encoder.set(std::int16_t{-2}, 8);
    encoder.set(std::uint8_t{200}, 9);
    encoder.set('x', 10);
    encoder.set(2.5f, 11);
    encoder.set(DeviceRecord{0.5f, 3}, 12);
    // The three sides shrink to 32-bit integers and, unlike an array of three, get no fourth
    // element: 12 bytes, not 16.
    encoder.set(CommandEncoder::Size{640, 480, 1}, 13);
    // Grid, block and block count follow one another as seven 32-bit integers, 28 bytes in all.
    // The count matches the sizes: 640 / 16 * 480 / 16 = 1200.
    encoder.set(ComputeSize{{640, 480, 1}, {16, 16, 1}, 1200}, 14);

    EXPECT_EQ(encoder.as<float>(0), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(encoder.as<float>(1), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(encoder.as<float>(2), (std::vector<float>{5, 6}));
    EXPECT_EQ(encoder.as<std::int32_t>(3), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(encoder.as<std::int32_t>(4), (std::vector<std::int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(encoder.as<std::int32_t>(5), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(encoder.as<std::int32_t>(6), (std::vector<std::int32_t>{-1, 2, -3, 0}));
    EXPECT_EQ(encoder.as<std::uint32_t>(7), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(encoder.as<std::int16_t>(8), (std::vector<std::int16_t>{-2}));
    // Compared as raw bytes, so a value widened to more than one byte would fail.
    EXPECT_EQ(encoder.arguments.at(9), (std::vector<unsigned char>{200}));
    EXPECT_EQ(encoder.arguments.at(10), (std::vector<unsigned char>{'x'}));
    EXPECT_EQ(encoder.as<float>(11), (std::vector<float>{2.5f}));
    EXPECT_EQ(encoder.arguments.at(12).size(), sizeof(DeviceRecord));
    EXPECT_EQ(encoder.as<std::int32_t>(13), (std::vector<std::int32_t>{640, 480, 1}));
    EXPECT_EQ(encoder.as<std::int32_t>(14),
              (std::vector<std::int32_t>{640, 480, 1, 16, 16, 1, 1200}));
}

TEST(ArgumentPacking, ComputeSizeOfATextureExtent) {
    RecordingEncoder encoder;
    // No texture gives an extent of zero on every side, where a real one has at least 1.
    EXPECT_EQ(CommandEncoder::Size::from_texture(nullptr), (CommandEncoder::Size{0, 0, 0}));
    // The encoder's maximum of 256 gives 16x16 blocks, so 33 rounds up to 48 and 17 to 32.
    const ComputeSize size = encoder.ask_compute_size(CommandEncoder::Size{33, 17, 1});
    EXPECT_EQ(size.grid, (CommandEncoder::Size{48, 32, 1}));
}

} // namespace
