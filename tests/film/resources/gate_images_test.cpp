// The gate and perforation pictures as the program carries them: set counts and sizes, the PNG
// layout, each gate variant's window and each strip's holes measured from the decoded alpha,
// and the generator's output the same on a second run.
#include "film/resources/gate_image_data.h"
#include "film/resources/gate_image_set.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using morvanta::EncodedImage;
using morvanta::gate_image_set;
using morvanta::gate_image_sets;

// Both ends are allowed values: the tests check with >= first and <= last.
struct Range {
    int first, last;
};

// What one gate's pictures must measure. The four ranges bound the first and last clear column of
// the middle row and the first and last clear row of the middle column. They are ranges, not
// single numbers, because the variants of a shape differ by a few pixels.
struct GateCase {
    const char* id;
    int width, height;
    Range first_column, last_column, first_row, last_row;
    int strip_width;
    // First and last row of each hole, both included, counted on fully opaque pixels down the
    // middle column of a strip. {783, 1508} is therefore a hole of 1508 - 783 + 1 = 726 rows.
    std::vector<std::pair<int, int>> holes;
};

// The position in this list is also the gate index passed to gate_image_set, so the entries must
// stay in the order of the sets. Reordering them would measure one gate's pictures against
// another's numbers.
const std::vector<GateCase>& gates() {
    static const std::vector<GateCase> cases = {
        {"super 8",
         4096,
         2254,
         {772, 774},
         {3635, 3636},
         {50, 53},
         {2199, 2201},
         1077,
         {{783, 1508}}},
        {"standard 16",
         4096,
         2254,
         {621, 625},
         {3485, 3489},
         {50, 53},
         {2202, 2204},
         663,
         {{0, 191}, {2081, 2253}}},
        {"super 16",
         4420,
         2254,
         {583, 588},
         {4257, 4262},
         {49, 53},
         {2201, 2204},
         663,
         {{0, 191}, {2081, 2253}}},
        {"ultra 16",
         4096,
         2254,
         {378, 384},
         {3727, 3733},
         {201, 205},
         {2050, 2053},
         663,
         {{0, 191}, {2081, 2253}}},
        {"super 35",
         4096,
         2254,
         {621, 625},
         {3485, 3489},
         {50, 53},
         {2202, 2204},
         791,
         {{174, 394}, {736, 956}, {1295, 1513}, {1856, 2074}}},
        {"widescreen 35",
         4096,
         1654,
         {620, 625},
         {3470, 3489},
         {35, 42},
         {1613, 1618},
         790,
         {{154, 373}, {715, 933}, {1274, 1492}}},
        {"ultra panavision 65",
         8400,
         2808,
         {600, 607},
         {7787, 7792},
         {54, 60},
         {2750, 2757},
         790,
         {{175, 395}, {736, 955}, {1297, 1515}, {1856, 2074}, {2417, 2635}}},
    };
    return cases;
}

cv::Mat decode(const EncodedImage& image) {
    // The matrix is only a header over the encoded bytes and copies nothing, so the image must
    // outlive the call. The constructor takes a non-const pointer, hence the cast; imdecode just
    // reads through it.
    const cv::Mat bytes(1, static_cast<int>(image.size()), CV_8U,
                        const_cast<std::uint8_t*>(image.data()));
    // IMREAD_UNCHANGED keeps the alpha channel, which the default colour mode would drop. The
    // channels come out in BGRA order, so alpha is channel 3.
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

// PNG stores its integers with the highest byte first. Each byte is widened to 32 unsigned bits
// before the shift, since a plain int could overflow when the top byte is 128 or more. The bytes
// 00 00 10 00 give 4096.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The alpha of the middle row and the middle column of an RGBA 8-bit PNG, read row by row
// without holding the picture: a gate picture is tens of megabytes once decoded.
struct MiddleLines {
    int width = 0, height = 0;
    std::vector<std::uint8_t> row, column;
    // The four bytes of the top left pixel, in the file's own RGBA order.
    std::array<std::uint8_t, 4> corner{};
};

// Joins the image data, inflates it one row at a time and undoes the PNG row filters by hand, so
// that only two full rows are held in memory. It relies on 8-bit RGBA without interlacing, which
// the chunk test checks separately. On a decoding error it records a failure and returns the lines
// gathered so far.
MiddleLines middle_lines(const EncodedImage& image) {
    MiddleLines out;
    std::string idat;
    // The walk starts after the 8-byte signature. Each chunk costs 12 bytes besides its data: 4
    // for the length, 4 for the type and 4 for the checksum.
    for (std::size_t at = 8; at + 12 <= image.size();) {
        const std::uint32_t length = be32(image.data() + at);
        const std::string type(reinterpret_cast<const char*>(image.data() + at + 4), 4);
        const std::uint8_t* data = image.data() + at + 8;
        if (type == "IHDR") {
            out.width = static_cast<int>(be32(data));
            out.height = static_cast<int>(be32(data + 4));
        } else if (type == "IDAT") {
            // The IDAT chunks of a PNG together form one zlib stream and may be split at any byte,
            // so they are joined before inflating.
            idat.append(reinterpret_cast<const char*>(data), length);
        }
        at += 12 + length;
    }
    const std::size_t stride = 4 * static_cast<std::size_t>(out.width);
    // The row above the first counts as all zeros in the filter rules, which is why previous
    // starts cleared. The current row has one more byte in front for its filter type: a width of
    // 4096 gives a stride of 16384 and a buffer of 16385.
    std::vector<std::uint8_t> previous(stride, 0), current(stride + 1);
    z_stream z{};
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one. The error paths below add a failure and return by
    // hand for the same reason.
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(idat.data());
    z.avail_in = static_cast<uInt>(idat.size());
    for (int y = 0; y < out.height; ++y) {
        z.next_out = current.data();
        z.avail_out = static_cast<uInt>(current.size());
        // One call to inflate need not fill the output, so it repeats until exactly one filtered
        // row is there. Ending the stream on the last byte of the last row is fine; ending it with
        // room still left means the data is short.
        while (z.avail_out > 0) {
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                ADD_FAILURE() << "inflate " << status;
                inflateEnd(&z);
                return out;
            }
            if (status == Z_STREAM_END && z.avail_out > 0) {
                ADD_FAILURE() << "short image data";
                inflateEnd(&z);
                return out;
            }
        }
        const std::uint8_t filter = current[0];
        std::uint8_t* row = current.data() + 1;
        // The row is restored in place from left to right, so row[i - 4], the same channel one
        // pixel to the left, is already decoded when it is needed. For the first pixel the left
        // and upper left neighbours count as 0.
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? row[i - 4] : 0, b = previous[i],
                      c = i >= 4 ? previous[i - 4] : 0;
            int predictor = 0;
            switch (filter) {
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                // The sum is taken in int, so two bytes adding up to as much as 510 do not wrap
                // before the halving.
                predictor = (a + b) / 2;
                break;
            case 4: {
                // The Paeth predictor picks the neighbour nearest to a + b - c, with ties going to
                // a, then b. For a = 10, b = 20, c = 12 the estimate is 18 and the distances are
                // 8, 2 and 6, so b is used.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                          pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default:
                break;
            }
            // Filtered bytes add up modulo 256, which the cast provides: 250 plus a predictor of
            // 10 gives 4.
            row[i] = static_cast<std::uint8_t>(row[i] + predictor);
        }
        if (y == 0) {
            std::copy(row, row + 4, out.corner.begin());
        }
        if (y == out.height / 2) {
            for (int x = 0; x < out.width; ++x) {
                out.row.push_back(row[4 * x + 3]);
            }
        }
        out.column.push_back(row[4 * (out.width / 2) + 3]);
        // Must come after the filter is undone, because the next row is predicted from decoded
        // bytes, not from filtered ones.
        std::copy(row, row + stride, previous.begin());
    }
    inflateEnd(&z);
    return out;
}

// First and last index where `clear` holds along a line of alpha values.
std::pair<int, int> clear_span(const std::vector<std::uint8_t>& alpha) {
    // Clear means an alpha of exactly 0; partial alpha does not count. Only the outermost clear
    // pixels are looked for, so gaps between them go unnoticed. {255, 0, 0, 255} gives {1, 2}, and
    // a line with no clear pixel gives {-1, -1}, which fails the range checks of the caller.
    const auto first = std::find(alpha.begin(), alpha.end(), 0);
    const auto last = std::find(alpha.rbegin(), alpha.rend(), 0);
    if (first == alpha.end()) {
        return {-1, -1};
    }
    return {static_cast<int>(first - alpha.begin()), static_cast<int>(alpha.rend() - last) - 1};
}

// Runs over every decoded picture of a set on a few threads; a gate picture is tens of megabytes.
template <class Check>
void for_each_picture(const morvanta::GateImageSet& set, Check check) {
    // At most eight decoded pictures are alive at once, as each batch is finished before the next
    // begins. The check runs on several threads at the same time and must not write to anything
    // shared without a lock.
    std::vector<std::future<void>> jobs;
    for (std::size_t i = 0; i < set.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the job runs.
        // The set and the check are captured by reference, which holds because the jobs end before
        // this function returns.
        jobs.push_back(std::async(std::launch::async, [&, i] { check(i, decode(set.images[i])); }));
        if (jobs.size() == 8) {
            for (auto& job : jobs) {
                // Waiting through get also rethrows here any exception that a job ended with.
                job.get();
            }
            jobs.clear();
        }
    }
    for (auto& job : jobs) {
        job.get();
    }
}

TEST(GateImages, FortyTwoSetsWithTheirCountsAndRepeatsStoredOnce) {
    ASSERT_EQ(gate_image_sets().size(), 42u);
    std::size_t files = 0;
    std::set<const std::uint8_t*> distinct;
    for (const auto& set : gate_image_sets()) {
        files += set.size();
        for (const auto& image : set.images) {
            // Pictures are told apart by the address of their bytes, so a repeat counts as one
            // only when it is really stored once.
            distinct.insert(image.data());
        }
    }
    // Seven gates with 10 + 10 + 10 + 1 + 10 + 10 = 51 pictures each make 357. Of these, 30 are
    // shape pictures shared by gates 1 and 4, and 40 are strips that gates 2 and 3 share with gate
    // 1, which leaves 287 stored files.
    EXPECT_EQ(files, 357u);
    EXPECT_EQ(distinct.size(), 287u);
    EXPECT_EQ(morvanta::impl::gate_image_files().size(), 287u);
    for (std::size_t gate = 0; gate < 7; ++gate) {
        // Roles 0 to 2 are the drawn gate shapes, 3 is the single OFF picture, and 4 and 5 are the
        // two kinds of perforation strip.
        const std::size_t counts[6] = {10, 10, 10, 1, 10, 10};
        for (std::size_t role = 0; role < 6; ++role) {
            EXPECT_EQ(gate_image_set(gate, role).size(), counts[role]) << gate << " " << role;
        }
    }
    const auto same = [](std::size_t a, std::size_t b, std::size_t role) {
        return gate_image_set(a, role).images[0].data() == gate_image_set(b, role).images[0].data();
    };
    for (std::size_t role = 0; role < 3; ++role) {
        EXPECT_TRUE(same(1, 4, role)) << "Standard 16mm and Super 35mm gates, role " << role;
        EXPECT_FALSE(same(0, 1, role)) << role;
    }
    for (std::size_t role = 4; role < 6; ++role) {
        EXPECT_TRUE(same(1, 2, role) && same(1, 3, role)) << "16mm strips, role " << role;
        EXPECT_FALSE(same(1, 4, role)) << role;
    }
    EXPECT_FALSE(same(1, 4, 3)) << "every gate has its own OFF picture";
    // Gates run from 0 to 6 and roles from 0 to 5, so these are the first index past each end.
    EXPECT_THROW(gate_image_set(7, 0), std::out_of_range);
    EXPECT_THROW(gate_image_set(0, 6), std::out_of_range);
}

TEST(GateImages, EveryFileIsAnRgba8PngWithTheFiveChunksInOrder) {
    for (const auto& file : morvanta::impl::gate_image_files()) {
        const std::uint8_t* p = morvanta::impl::gate_image_bytes().data() + file.offset;
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(p), 8), "\x89PNG\r\n\x1a\n");
        std::vector<std::string> chunks;
        std::size_t at = 8;
        while (at + 12 <= file.length) {
            const std::uint32_t length = be32(p + at);
            chunks.emplace_back(reinterpret_cast<const char*>(p + at + 4), 4);
            if (chunks.back() == "IHDR") {
                const std::uint8_t* ihdr = p + at + 8;
                // Bit depth 8, RGBA, deflate, filter 0, not interlaced.
                EXPECT_EQ(std::vector<int>(ihdr + 8, ihdr + 13), (std::vector<int>{8, 6, 0, 0, 0}));
            }
            at += 12 + length;
        }
        // The steps must land exactly on the file's length, which shows that the chunks fill it
        // with no bytes left over and none cut off.
        EXPECT_EQ(at, file.length);
        ASSERT_EQ(chunks, (std::vector<std::string>{"IHDR", "pHYs", "iTXt", "IDAT", "IEND"}));
    }
}

TEST(GateImages, GateWindowsLieInTheirRangesAndOffIsClear) {
    for (std::size_t g = 0; g < gates().size(); ++g) {
        const GateCase& gate = gates()[g];
        for (std::size_t shape = 0; shape < 3; ++shape) {
            const auto& set = gate_image_set(g, shape);
            std::vector<std::future<MiddleLines>> lines;
            for (const auto& image : set.images) {
                // The pictures of a set can all be worked on together here, as each job keeps two
                // rows and its two result lines, not a whole decoded picture.
                lines.push_back(std::async(std::launch::async, middle_lines, image));
            }
            for (std::size_t v = 0; v < lines.size(); ++v) {
                const MiddleLines picture = lines[v].get();
                const std::string where = std::string(gate.id) + " shape " + std::to_string(shape) +
                                          " variant " + std::to_string(v);
                ASSERT_EQ(picture.width, gate.width) << where;
                ASSERT_EQ(picture.height, gate.height) << where;
                const auto [left, right] = clear_span(picture.row);
                const auto [top, bottom] = clear_span(picture.column);
                EXPECT_TRUE(left >= gate.first_column.first && left <= gate.first_column.last)
                    << where << " left " << left;
                EXPECT_TRUE(right >= gate.last_column.first && right <= gate.last_column.last)
                    << where << " right " << right;
                EXPECT_TRUE(top >= gate.first_row.first && top <= gate.first_row.last)
                    << where << " top " << top;
                EXPECT_TRUE(bottom >= gate.last_row.first && bottom <= gate.last_row.last)
                    << where << " bottom " << bottom;
                // Opaque black outside, a soft edge of partial alpha between.
                EXPECT_EQ(picture.corner, (std::array<std::uint8_t, 4>{0, 0, 0, 255})) << where;
                // Guards the index of the next two checks. With the clear part starting at column
                // 772, they read column 769, whose alpha must lie between 1 and 254.
                ASSERT_GE(left, 3) << where;
                EXPECT_GT(picture.row[left - 3], 0) << where;
                EXPECT_LT(picture.row[left - 3], 255) << where;
            }
        }
        // The OFF picture is decoded whole, unlike the others, because every one of its pixels has
        // to be clear and not just the two middle lines.
        const cv::Mat off = decode(gate_image_set(g, 3).images[0]);
        ASSERT_EQ(off.cols, gate.width) << gate.id;
        ASSERT_EQ(off.rows, gate.height) << gate.id;
        cv::Mat alpha;
        cv::extractChannel(off, alpha, 3);
        EXPECT_EQ(cv::countNonZero(alpha), 0) << gate.id;
    }
}

TEST(GateImages, StripsHoldTheirHolesAtTheStatedRows) {
    for (std::size_t g = 0; g < gates().size(); ++g) {
        const GateCase& gate = gates()[g];
        for (std::size_t role = 4; role < 6; ++role) {
            // The holes are solid black in role 4 and solid white in role 5; their positions are
            // the same in both.
            const std::uint8_t hole = role == 4 ? 0 : 255;
            // An ASSERT that fails in this lambda ends the check of that one picture only, and the
            // other variants are still measured.
            for_each_picture(gate_image_set(g, role), [&](std::size_t v, const cv::Mat& image) {
                const std::string where = std::string(gate.id) + " role " + std::to_string(role) +
                                          " variant " + std::to_string(v);
                ASSERT_EQ(image.cols, gate.strip_width) << where;
                ASSERT_EQ(image.rows, gate.height) << where;
                std::vector<std::pair<int, int>> runs;
                const int x = image.cols / 2;
                for (int y = 0; y < image.rows; ++y) {
                    const cv::Vec4b p = image.at<cv::Vec4b>(y, x);
                    // The halo around a hole has partial alpha, so asking for exactly 255 leaves
                    // it out of the measured rows.
                    if (p[3] != 255) {
                        continue;
                    }
                    EXPECT_EQ(p, cv::Vec4b(hole, hole, hole, 255)) << where << " row " << y;
                    // A row right after the last run makes it longer, and any gap starts a new
                    // one. Rows 0 to 191 followed by 2081 to 2253 give the two runs listed for the
                    // 16mm strips.
                    if (!runs.empty() && runs.back().second == y - 1) {
                        runs.back().second = y;
                    } else {
                        runs.emplace_back(y, y);
                    }
                }
                EXPECT_EQ(runs, gate.holes) << where;
                // The orange halo a little above the first hole (BGRA).
                const int above =
                    gate.holes[0].first > 20 ? gate.holes[0].first - 8 : gate.holes[0].second + 8;
                // For a hole that starts at row 783 the sample is row 775. A hole that starts at
                // row 0 has no room above it, so the sample is taken 8 rows below its end, at row
                // 199 for a hole ending at 191.
                const cv::Vec4b halo = image.at<cv::Vec4b>(above, x);
                EXPECT_EQ(halo[2], 255) << where;
                EXPECT_NEAR(halo[1], 141, 2) << where;
                EXPECT_NEAR(halo[0], 80, 2) << where;
                EXPECT_GT(halo[3], 0) << where;
                EXPECT_LT(halo[3], 200) << where;
                EXPECT_EQ(image.at<cv::Vec4b>(image.rows / 2, 0)[3], 0) << where;
                cv::Mat alpha;
                cv::extractChannel(image, alpha, 3);
                const double opaque =
                    cv::countNonZero(alpha == 255) / static_cast<double>(alpha.total());
                EXPECT_GT(opaque, 0.10) << where;
                EXPECT_LT(opaque, 0.18) << where;
            });
        }
    }
}

TEST(GateImages, TheGeneratorWritesTheSameFilesAgain) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("gate_images_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto bin = folder / "images.bin";
    const auto source = folder / "images.cpp";
    // The quotes keep a path with spaces together as one argument for the shell.
    const std::string command = std::string("\"") + MORVANTA_GATE_IMAGES_TOOL + "\" \"" +
                                bin.string() + "\" \"" + source.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(bin, std::ios::binary);
    const std::vector<std::uint8_t> again{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto built = morvanta::impl::gate_image_bytes();
    // Given both ends of both ranges, equal also fails when the lengths differ, so a shorter
    // output cannot pass as a matching start.
    EXPECT_TRUE(std::equal(again.begin(), again.end(), built.begin(), built.end()));
    std::filesystem::remove_all(folder);
}

} // namespace
