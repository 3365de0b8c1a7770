// The JPEG encoder writes the form it is given, as another reader (exiftool) sees it, and the
// form read from a file is what the file holds, also when the file is damaged.
#include "pipeline/jpeg_encoder.h"

#include "icc_test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Fills a horizontal ramp, and for colour a vertical ramp in the second channel with the third
// fixed at 90. Any type but CV_8UC1 is written as three bytes a pixel, so pass only CV_8UC1 or
// CV_8UC3. The gentle slopes keep compression losses small enough for a tight pixel tolerance.
cv::Mat smooth(int rows, int cols, int type) {
    cv::Mat image(rows, cols, type);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            // Stays below 255, since x ends at cols - 1: with 56 columns the last value is 55 *
            // 255 / 56 = 250.
            const int value = (x * 255) / cols;
            if (type == CV_8UC1) {
                image.at<uchar>(y, x) = static_cast<uchar>(value);
            } else {
                image.at<cv::Vec3b>(y, x) = {static_cast<uchar>(value),
                                             static_cast<uchar>((y * 255) / rows), 90};
            }
        }
    }
    return image;
}

// The one density goes to both axes, so a form made here cannot show the two being swapped.
JpegForm form(int x, int y, bool progressive, std::uint8_t unit, std::uint16_t density,
              std::vector<std::string> comments) {
    JpegForm result;
    result.lumaPerChromaX = x;
    result.lumaPerChromaY = y;
    result.progressive = progressive;
    result.densityUnit = unit;
    result.densityX = density;
    result.densityY = density;
    result.comments = std::move(comments);
    return result;
}

// Uses EXPECT throughout, so one run reports every field that differs; the name tells which table
// row it was.
void expectSameForm(const JpegForm& read, const JpegForm& written, const std::string& name) {
    EXPECT_EQ(read.lumaPerChromaX, written.lumaPerChromaX) << name;
    EXPECT_EQ(read.lumaPerChromaY, written.lumaPerChromaY) << name;
    EXPECT_EQ(read.progressive, written.progressive) << name;
    EXPECT_EQ(read.densityUnit, written.densityUnit) << name;
    EXPECT_EQ(read.densityX, written.densityX) << name;
    EXPECT_EQ(read.densityY, written.densityY) << name;
    EXPECT_EQ(read.comments, written.comments) << name;
}

TEST(JpegEncoder, WritesTheFormItIsGiven) {
    const struct {
        const char* name;
        JpegForm form;
        const char* subsampling; // as exiftool gives it
    } cases[] = {
        {"a new file: 4:2:0, baseline", JpegForm{}, "2 2"},
        {"4:2:2, progressive, 300 per inch, a comment",
         form(2, 1, true, 1, 300, {"Roll 7, frame 12"}), "2 1"},
        {"4:4:4, per centimetre, two comments", form(1, 1, false, 2, 118, {"one", "two"}), "1 1"},
        {"4:4:0", form(1, 2, false, 0, 1, {}), "1 2"},
        {"4:1:1, progressive", form(4, 1, true, 0, 1, {}), "4 1"},
    };
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("jpeg-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const cv::Mat image = smooth(40, 56, CV_8UC3);
    for (const auto& c : cases) {
        std::vector<uchar> bytes;
        ASSERT_TRUE(encodeJpeg(image, 100, c.form, bytes)) << c.name;
        // The project's own reader comes first, then a decoder, then exiftool: a mistake shared by
        // the encoder and readJpegForm would pass here and fail only against exiftool.
        expectSameForm(readJpegForm(bytes.data(), bytes.size()), c.form, c.name);
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.size(), image.size()) << c.name;
        // Even at quality 100 rounding and shared chroma samples move the values. The infinity
        // norm is the largest difference in any channel of any pixel, so a single bad block fails.
        EXPECT_LE(cv::norm(decoded, image, cv::NORM_INF), 12.0) << c.name;

        const fs::path path = folder / "form.jpg";
        morvanta::test::writeBytes(path, bytes);
        const QJsonObject tags = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(tags.value("File:YCbCrSubSampling").toString(), c.subsampling) << c.name;
        // The number is the low digit of the frame marker: 0 for baseline (FFC0), 2 for
        // progressive (FFC2).
        EXPECT_EQ(tags.value("File:EncodingProcess").toInt(), c.form.progressive ? 2 : 0) << c.name;
        EXPECT_EQ(tags.value("JFIF:ResolutionUnit").toInt(), c.form.densityUnit) << c.name;
        EXPECT_EQ(tags.value("JFIF:XResolution").toInt(), c.form.densityX) << c.name;
        // Only the first comment is compared here; the second of "one", "two" is covered by
        // expectSameForm above.
        if (!c.form.comments.empty()) {
            EXPECT_EQ(tags.value("File:Comment").toString().toStdString(), c.form.comments.front())
                << c.name;
        }
    }
    fs::remove_all(folder);
}

TEST(JpegEncoder, GreyImagesAndRefusals) {
    std::vector<uchar> bytes;
    ASSERT_TRUE(encodeJpeg(smooth(8, 8, CV_8UC1), 90, form(1, 1, true, 0, 1, {}), bytes));
    // IMREAD_UNCHANGED keeps the channel count of the file; IMREAD_COLOR would give three channels
    // for a grey file too.
    EXPECT_EQ(cv::imdecode(bytes, cv::IMREAD_UNCHANGED).channels(), 1);
    cv::Mat wide(4, 8, CV_8UC3, cv::Scalar::all(1));
    // In turn: no pixels, four channels, 16 bits a channel, and rows with gaps between them. The
    // last takes 4 of 8 columns, so a row has 12 bytes of pixels but a step of 24.
    const cv::Mat refused[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC4), cv::Mat(4, 4, CV_16UC3),
                               wide.colRange(0, 4)};
    for (const cv::Mat& image : refused) {
        // Filled beforehand, so that a refusal which clears or partly writes the output shows.
        std::vector<uchar> untouched{1, 2, 3};
        EXPECT_FALSE(encodeJpeg(image, 90, JpegForm{}, untouched)) << image.type();
        EXPECT_EQ(untouched, (std::vector<uchar>{1, 2, 3}));
    }
}

// A frame of a megapixel and more is encoded in bands on several cores, joined by restart
// markers: it has the form of the one-core file and decodes to its very pixels.
TEST(JpegEncoder, AFrameEncodedInBandsDecodesAsTheOneCoreFileDoes) {
    // All rows are baseline. Their MCUs are 16x16, 16x8, 8x8 and 8x8 pixels; with 1031 rows and
    // 1283 columns, 7 rows and 3 columns are left over in each case.
    const struct {
        const char* name;
        int type;
        JpegForm form;
    } cases[] = {
        {"4:2:0 with a comment", CV_8UC3, form(2, 2, false, 1, 300, {"Roll 7"})},
        {"4:2:2", CV_8UC3, form(2, 1, false, 0, 1, {})},
        {"4:4:4", CV_8UC3, form(1, 1, false, 0, 1, {})},
        {"grey", CV_8UC1, form(1, 1, false, 0, 1, {})},
    };
    // Neither side a whole number of MCUs: the last band and column are partial.
    cv::Mat image = smooth(1031, 1283, CV_8UC3);
    // Noise of 0 to 39 makes neighbouring blocks differ, so a misplaced band changes pixels. The
    // addition saturates: 250 + 39 gives 255 and does not wrap.
    cv::Mat noise(image.size(), CV_8UC3);
    cv::randu(noise, 0, 40);
    image += noise;
    cv::Mat grey;
    // Channel 1 holds the ramp that runs down the rows, so the grey bands differ from top to
    // bottom as well.
    cv::extractChannel(image, grey, 1);
    const int threads = cv::getNumThreads();
    ASSERT_GT(threads, 1) << "the bands need a second core";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat& input = c.type == CV_8UC1 ? grey : image;
        std::vector<uchar> banded;
        std::vector<uchar> single;
        ASSERT_TRUE(encodeJpeg(input, 95, c.form, banded));
        cv::setNumThreads(1);
        const bool encoded = encodeJpeg(input, 95, c.form, single);
        // The thread count is process-wide, so it is restored before the ASSERT, which would
        // otherwise leave the test with one thread set for those that follow.
        cv::setNumThreads(threads);
        ASSERT_TRUE(encoded);
        const std::string text(banded.begin(), banded.end());
        // FFDD defines the restart interval and FFD0 is the first restart marker. Inside coded
        // data an FF byte is followed by a stuffed 00, so pixels cannot imitate either.
        EXPECT_NE(text.find("\xFF\xDD"), std::string::npos) << "no restart interval";
        EXPECT_NE(text.find("\xFF\xD0"), std::string::npos) << "no restart marker";
        // Shows that one thread really took the other path; without this the comparison below
        // could be between two banded files.
        EXPECT_EQ(std::string(single.begin(), single.end()).find("\xFF\xDD"), std::string::npos);
        expectSameForm(readJpegForm(banded.data(), banded.size()),
                       readJpegForm(single.data(), single.size()), c.name);
        const cv::Mat fromBands = cv::imdecode(banded, cv::IMREAD_UNCHANGED);
        const cv::Mat fromOne = cv::imdecode(single, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(fromBands.size(), input.size());
        ASSERT_EQ(fromBands.type(), fromOne.type());
        // No tolerance is needed: restart markers split the coded stream but leave the quantised
        // coefficients as they are.
        EXPECT_EQ(cv::norm(fromBands, fromOne, cv::NORM_INF), 0);
    }
}

// Every prefix of a file, and the file with its bytes changed at random: each field is either
// what the whole file holds or the default, never something read past the end.
TEST(JpegEncoder, ADamagedHeaderGivesWhatItHoldsOrTheDefaults) {
    const JpegForm written = form(1, 1, true, 1, 300, {"Roll 7"});
    std::vector<uchar> bytes;
    ASSERT_TRUE(encodeJpeg(smooth(16, 16, CV_8UC3), 90, written, bytes));
    const JpegForm defaults;
    // Comments must be complete or absent: a cut "Roll" fails. The chroma ratio may be 1 as
    // written or 2 by default, and nothing else.
    const auto plausible = [&](const JpegForm& read) {
        return (read.lumaPerChromaX == written.lumaPerChromaX ||
                read.lumaPerChromaX == defaults.lumaPerChromaX) &&
               (read.densityX == written.densityX || read.densityX == defaults.densityX) &&
               (read.comments.empty() || read.comments == written.comments);
    };
    // Starts with the empty prefix, whose data() may be null.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // A copy of its own, so that a read past the end is caught by the sanitizers.
        const std::vector<uchar> prefix(bytes.begin(), bytes.begin() + size);
        EXPECT_TRUE(plausible(readJpegForm(prefix.data(), prefix.size()))) << size;
    }
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int run = 0; run < 500; ++run) {
        // Keeps the damage near the headers; the encoded file must have at least 200 bytes for
        // this.
        std::vector<uchar> damaged(bytes.begin(), bytes.begin() + 200);
        for (int i = 0; i < 4; ++i) {
            // Indices start at 2, leaving the start-of-image marker FFD8 whole. The same index can
            // be drawn twice, so up to four bytes change.
            damaged[std::uniform_int_distribution<std::size_t>(2, damaged.size() - 1)(random)] =
                static_cast<uchar>(random());
        }
        const JpegForm read = readJpegForm(damaged.data(), damaged.size());
        EXPECT_GE(read.lumaPerChromaX, 1);
        // Damaged bytes may still form a valid header, so only the bounds are checked: 4 by 2
        // passes, 4 by 4 does not.
        EXPECT_LE(read.lumaPerChromaX * read.lumaPerChromaY, 8);
        EXPECT_LE(read.densityUnit, 2);
    }
}

} // namespace
