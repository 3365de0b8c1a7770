// The generated damage banks: counts, sizes and order per bank, the PNG form, the content
// convention of every picture (dark margin, lit share, brightness, neutral grey, upright
// scratches), and the generator giving the same bytes when run again.
#include "film/resources/damage_image_banks.h"
#include "film/resources/png_header.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using morvanta::ImageBank;

// What one bank has to satisfy. The bank is held by reference, so building the table copies no
// pictures; lit_min and lit_max bound the lit pixels of a single picture as a fraction of its
// area.
struct BankSpec {
    const char* name;
    const ImageBank& bank;
    std::vector<std::array<int, 2>> classes; // width, height in bank order
    int per_class;
    double lit_min, lit_max;
};

// The table is built on the first call. Its order is part of the expectation: the classes of a
// bank follow each other in blocks of per_class pictures, and the generator test joins the banks
// in this order to compare them with the tool's output.
const std::vector<BankSpec>& banks() {
    static const std::vector<BankSpec> all = {
        {"dust",
         morvanta::dust_image_bank(),
         {{128, 128}, {16, 16}, {32, 32}, {64, 64}},
         200,
         0.02,
         0.51},
        {"hairs",
         morvanta::hairs_image_bank(),
         {{128, 128}, {256, 256}, {64, 64}},
         200,
         0.01,
         0.22},
        {"scratches",
         morvanta::scratches_image_bank(),
         {{256, 1024}, {64, 128}, {128, 256}, {128, 512}},
         50,
         0.01,
         0.08},
    };
    return all;
}

// Lists the chunk types in file order, starting after the 8-byte PNG signature. A chunk is a
// big-endian length, a four-letter type, the data and a checksum, so the step is 12 + length: an
// IHDR with 13 bytes of data moves the walk from 8 to 33. The loop condition ensures that length
// and type lie inside the file before they are read.
std::vector<std::string> chunk_names(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> names;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = (std::uint32_t{png[at]} << 24) |
                                     (std::uint32_t{png[at + 1]} << 16) |
                                     (std::uint32_t{png[at + 2]} << 8) | png[at + 3];
        names.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    return names;
}

TEST(DamageImageBanks, CountsSizesOrderAndFormat) {
    const std::vector<std::string> chunks = {"IHDR", "tEXt", "IDAT", "IEND"};
    for (const BankSpec& spec : banks()) {
        // This has to stop the test on failure, because the index into classes below stays in
        // range only when the count fits, such as 4 * 200 = 800 for dust.
        ASSERT_EQ(spec.bank.size(), spec.classes.size() * spec.per_class) << spec.name;
        for (std::size_t i = 0; i < spec.bank.size(); ++i) {
            const auto& file = spec.bank[i];
            const auto header = morvanta::read_png_header(file);
            ASSERT_TRUE(header) << spec.name << " " << i << ": " << header.error().message();
            // Picture 450 of the dust bank falls in class 450 / 200 = 2, so it must be 32 x 32.
            const auto [w, h] = spec.classes[i / spec.per_class];
            EXPECT_EQ(header->width, static_cast<std::uint32_t>(w)) << spec.name << " " << i;
            EXPECT_EQ(header->height, static_cast<std::uint32_t>(h)) << spec.name << " " << i;
            EXPECT_EQ(header->bit_depth, 8) << spec.name << " " << i;
            EXPECT_EQ(header->color_type, 2) << spec.name << " " << i;
            EXPECT_EQ(chunk_names(file), chunks) << spec.name << " " << i;
        }
    }
}

TEST(DamageImageBanks, EveryPictureIsLightNeutralDamageOnBlackInsideADarkMargin) {
    for (const BankSpec& spec : banks()) {
        const bool scratch = std::string(spec.name) == "scratches";
        for (std::size_t i = 0; i < spec.bank.size(); ++i) {
            const cv::Mat image = cv::imdecode(spec.bank[i], cv::IMREAD_UNCHANGED);
            // Unchanged decoding keeps the depth and channels of the file, so this checks the
            // stored form; the Vec3b access below depends on it.
            ASSERT_EQ(image.type(), CV_8UC3) << spec.name << " " << i;
            const int w = image.cols, h = image.rows;
            std::size_t lit = 0;
            int brightest = 0, ring = 0, spread = 0;
            // Scratches: the lit columns of each row, for their centre line.
            double centre_sum = 0;
            // The limits start outside the picture's columns, so the first lit row replaces both.
            int lit_rows = 0, centre_min = w, centre_max = -1;
            for (int y = 0; y < h; ++y) {
                int row_lit = 0;
                double row_x = 0;
                for (int x = 0; x < w; ++x) {
                    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
                    const int v = std::max({p[0], p[1], p[2]});
                    // The gap between the strongest and weakest channel measures how far a pixel
                    // is from grey: 200, 190, 170 gives 30, within the limit of 34.
                    spread = std::max(spread, v - std::min({p[0], p[1], p[2]}));
                    brightest = std::max(brightest, v);
                    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                        ring = std::max(ring, v);
                    }
                    // The outer ring is held to the same limit of 16, so no edge pixel of a
                    // passing picture counts as lit.
                    if (v > 16) {
                        ++lit;
                        ++row_lit;
                        row_x += x;
                    }
                }
                if (row_lit > 0) {
                    // The centre of a row is the plain mean of its lit columns, cut to a whole
                    // column: 100, 101 and 103 give 101.
                    const int c = static_cast<int>(row_x / row_lit);
                    centre_min = std::min(centre_min, c);
                    centre_max = std::max(centre_max, c);
                    centre_sum += c;
                    ++lit_rows;
                }
            }
            const double share = static_cast<double>(lit) / (static_cast<double>(w) * h);
            EXPECT_GE(share, spec.lit_min) << spec.name << " " << i;
            EXPECT_LE(share, spec.lit_max) << spec.name << " " << i;
            EXPECT_GE(brightest, 77) << spec.name << " " << i;
            EXPECT_LE(ring, 16) << spec.name << " " << i;
            EXPECT_LE(spread, 34) << spec.name << " " << i;
            if (scratch) {
                EXPECT_GT(h, w) << i;
                // A nearly upright line near the middle over most of the height.
                EXPECT_GT(lit_rows, h * 6 / 10) << i;
                // A 256 x 1024 picture needs more than 614 lit rows, row centres less than 76
                // columns apart and a mean centre within 38.4 of column 128.
                EXPECT_LT(centre_max - centre_min, w * 3 / 10) << i;
                EXPECT_NEAR(centre_sum / lit_rows, w / 2.0, w * 0.15) << i;
            }
        }
    }
}

// A file that cannot be opened yields an empty string, which then shows up as a size mismatch.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DamageImageBanks, TheGeneratorGivesTheSameBytesWhenRunAgain) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("damage_banks_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The argument array needs pointers to writable characters, so the paths live in named strings
    // that outlast the spawn call.
    std::string tool = MORVANTA_DAMAGE_BANKS_TOOL, bin = (folder / "banks.bin").string(),
                source = (folder / "banks.cpp").string();
    char* argv[] = {tool.data(), bin.data(), source.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0) << tool;
    int status = 0;
    // The output is complete only once the tool has ended, so the wait comes before the read. The
    // exit code below has a meaning only after a normal exit.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool;
    const std::string again = read_file(folder / "banks.bin");
    std::filesystem::remove_all(folder);

    std::string built;
    for (const BankSpec& spec : banks()) {
        for (const auto& file : spec.bank) {
            built.append(file.begin(), file.end());
        }
    }
    EXPECT_EQ(again.size(), built.size());
    // Comparing to a bool keeps a mismatch from printing both binary strings; the size check above
    // gives the readable hint.
    EXPECT_TRUE(again == built);
}

} // namespace
