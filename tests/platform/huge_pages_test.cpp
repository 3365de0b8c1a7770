// Images made in huge pages: aligned when large, whole and writable at every size, and given back
// through the allocator that made them, also when a copy outlives the original.
#include "platform/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The VmFlags line of the process's mapping that holds `address`, empty when none does.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return {};
}

TEST(HugePages, ImagesOfEverySizeAreWholeAndGoBackThroughTheirAllocator) {
    struct Case {
        const char* name;
        int rows;
        int cols;
        int type;
        bool huge;
    };
    const Case cases[] = {
        {"a thumbnail stays with OpenCV's memory", 16, 16, CV_8UC3, false},
        {"a frame of 64 MB", 1000, 4000, CV_32FC4, true},
        {"a frame whose rows end inside a page", 1001, 3001, CV_16UC3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image = morvanta::platform::large_mat(c.rows, c.cols, c.type);
        ASSERT_EQ(image.rows, c.rows);
        ASSERT_EQ(image.cols, c.cols);
        ASSERT_EQ(image.type(), c.type);
        ASSERT_TRUE(image.isContinuous());
        if (c.huge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.data) % (2 * kMiB), 0u);
        }
        const auto bytesOf = [](const cv::Mat& m) {
            return cv::Mat(m.rows, static_cast<int>(m.step[0]), CV_8UC1, m.data);
        };
        bytesOf(image).setTo(7);
        image.ptr<uchar>(c.rows - 1)[image.step[0] - 1] = 9;
        const cv::Mat copy = image;
        image.release();
        cv::Mat bytes = bytesOf(copy);
        EXPECT_EQ(bytes.at<uchar>(c.rows - 1, bytes.cols - 1), 9);
        bytes.at<uchar>(c.rows - 1, bytes.cols - 1) = 7;
        EXPECT_EQ(cv::countNonZero(bytes != 7), 0);
        // A new size through the same header is made by the same allocator.
        cv::Mat reused = copy;
        reused.create(c.rows + 1, c.cols, c.type);
        EXPECT_NE(reused.data, copy.data);
    }
    EXPECT_EQ(morvanta::platform::allocate_huge_pages(kMiB), nullptr);
}

// Large buffers get memory aligned for huge pages, every byte writable; a buffer touched only at
// its head (a texture's header, its texels never written) keeps one small page resident.
TEST(HugePages, LargeBuffersAreAlignedAndOnlyTouchedPagesAreResident) {
    EXPECT_EQ(morvanta::platform::allocate_huge_pages(kMiB), nullptr);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (const std::size_t bytes : {16 * kMiB, 16 * kMiB + 16, 97 * kMiB + 5}) {
        SCOPED_TRACE(bytes);
        auto* memory = static_cast<std::uint8_t*>(morvanta::platform::allocate_huge_pages(bytes));
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % (2 * kMiB), 0u);
        memory[0] = 1;
        std::vector<unsigned char> resident((bytes + page - 1) / page);
        ASSERT_EQ(mincore(memory, bytes, resident.data()), 0);
        std::size_t pages = 0;
        for (const unsigned char state : resident) {
            pages += state & 1;
        }
        EXPECT_EQ(pages, 1u);
        memory[bytes - 1] = 2;
        EXPECT_EQ(memory[0] + memory[bytes - 1], 3);
        morvanta::platform::free_huge_pages(memory, bytes);
    }
    morvanta::platform::free_huge_pages(nullptr, kMiB);
}

// The advice a large buffer gets is this machine's answer: its mapping past the first huge page
// is marked for huge pages exactly where they pay.
TEST(HugePages, LargeBuffersAreAdvisedWhereHugePagesPayHere) {
    const std::size_t bytes = 32 * kMiB;
    void* memory = morvanta::platform::allocate_huge_pages(bytes);
    ASSERT_NE(memory, nullptr);
    const std::string flags = mapping_flags(static_cast<std::uint8_t*>(memory) + 4 * kMiB);
    ASSERT_FALSE(flags.empty());
    const bool advised = flags.find(" hg") != std::string::npos;
    EXPECT_EQ(advised, morvanta::platform::huge_pages_pay("/sys/bus/virtio/devices")) << flags;
    morvanta::platform::free_huge_pages(memory, bytes);
}

// Huge pages are left out only beside a bound balloon device whose features include free page
// reporting (bit 5); every other machine, and one whose sysfs can't be read, keeps them.
TEST(HugePages, OnlyABalloonThatReportsFreePagesTurnsThemOff) {
    namespace fs = std::filesystem;
    struct Device {
        std::string id;
        std::string features;
        bool bound = true;
    };
    struct Case {
        const char* name;
        std::vector<Device> devices;
        bool pay;
    };
    const std::string reporting = "0110010100000000000000000000000010";
    const std::string hinting = "0111000100000000000000000000000010";
    const std::vector<Case> cases = {
        {"no virtio devices", {}, true},
        {"a reporting balloon", {{"0x0005", reporting}}, false},
        {"a reporting balloon among others", {{"0x0002", hinting}, {"0x0005", reporting}}, false},
        {"a balloon that only hints", {{"0x0005", hinting}}, true},
        {"an unbound balloon", {{"0x0005", reporting, false}}, true},
        {"another device with bit 5", {{"0x0001", reporting}}, true},
        {"features cut short", {{"0x0005", "01100"}}, true},
    };
    const fs::path root = fs::path(::testing::TempDir()) / "huge-pages-virtio";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        for (std::size_t i = 0; i < c.devices.size(); ++i) {
            const fs::path device = root / ("virtio" + std::to_string(i));
            fs::create_directories(device);
            std::ofstream(device / "device") << c.devices[i].id << "\n";
            std::ofstream(device / "features") << c.devices[i].features << "\n";
            if (c.devices[i].bound) {
                fs::create_directory_symlink(root, device / "driver");
            }
        }
        EXPECT_EQ(morvanta::platform::huge_pages_pay(root), c.pay);
    }
    fs::remove_all(root);
    EXPECT_TRUE(morvanta::platform::huge_pages_pay(root));
}

} // namespace
