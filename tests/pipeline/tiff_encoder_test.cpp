// The strip-parallel TIFF encoder makes the file OpenCV's own encoder makes, whatever the split,
// and keeps the storage of the file it replaces; the strip-parallel decoder gives OpenCV's pixels.
#include "pipeline/image_loader.h"
#include "pipeline/tiff_encoder.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <string>

#include <tiffio.h>

namespace {

// Whole files are compared, so a difference in strip layout, tags or LZW codes fails the test even
// where the pixels agree. Decoding the bytes again afterwards checks depth and pixels against the
// source image itself.
TEST(TiffEncoder, MakesTheBytesOfOpenCvsEncoder) {
    const struct {
        const char* name;
        int rows;
        int cols;
        int type;
    } cases[] = {
        {"one pixel", 1, 1, CV_8UC3},
        {"8-bit, strips of many rows, the last one short", 1000, 37, CV_8UC3},
        {"16-bit, strips of many rows", 48, 64, CV_16UC3},
        {"16-bit, a row per strip, more strips than cores", 41, 3000, CV_16UC3},
        {"a single strip", 3, 5, CV_16UC3},
    };
    for (const auto& c : cases) {
        cv::Mat image(c.rows, c.cols, c.type);
        // The upper bound of randu is exclusive, so 65536 and 256 let the noise reach the largest
        // samples, 65535 and 255. The fill below saturates in 8 bits, where 1000 and 300 both
        // become 255. With one row, 1 / 2 is 0 and the fill covers nothing.
        cv::randu(image, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(c.type) == CV_16U ? 65536 : 256));
        // Smooth runs too, which LZW codes differently from noise.
        image.rowRange(0, c.rows / 2).setTo(cv::Scalar(1000, 20, 300));
        std::vector<uchar> expected;
        ASSERT_TRUE(cv::imencode(".tif", image, expected)) << c.name;
        std::vector<uchar> bytes;
        ASSERT_TRUE(encodeTiff(image, bytes)) << c.name;
        EXPECT_EQ(bytes, expected) << c.name;
        // IMREAD_UNCHANGED keeps 16-bit samples; a plain colour read would scale them to 8 bits
        // and the type check would fail.
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(decoded.type(), c.type) << c.name;
        // NORM_INF is the largest single difference, so 0.0 means that every sample is equal.
        EXPECT_EQ(cv::norm(decoded, image, cv::NORM_INF), 0.0) << c.name;
    }
}

// The four refusals have different causes: no pixels, a fourth channel, float samples, and rows
// that do not lie end to end in memory.
TEST(TiffEncoder, RefusesWhatItDoesNotWrite) {
    // A view of 4 of the 8 columns has an accepted type and size, but its rows hold 12 bytes at a
    // step of 24. Only that gap sets it apart from an image the encoder takes.
    cv::Mat wide(4, 8, CV_8UC3, cv::Scalar::all(1));
    const cv::Mat refused[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC4), cv::Mat(4, 4, CV_32FC3),
                               wide.colRange(0, 4)};
    for (const cv::Mat& image : refused) {
        std::vector<uchar> bytes;
        EXPECT_FALSE(encodeTiff(image, bytes)) << image.type();
    }
}

// Builds the storage settings for the table rows below. A resolution of 0 means that none is
// stored, and the unit then plays no part in the comparisons.
TiffOptions options(std::uint16_t compression, std::uint16_t predictor, std::uint32_t rows,
                    float resolution, std::uint16_t unit) {
    TiffOptions result;
    result.compression = compression;
    result.predictor = predictor;
    result.rowsPerStrip = rows;
    result.resolution = resolution > 0;
    result.xResolution = resolution;
    // The two axes differ on purpose, 300 across giving 150 down, so an encoder or reader that
    // swaps them is caught.
    result.yResolution = resolution / 2;
    result.resolutionUnit = unit;
    return result;
}

// What a replaced file keeps of the original: its compression, predictor, strips and resolution,
// read back as they were written, with the pixels unchanged.
TEST(TiffEncoder, WritesAndReadsBackTheOriginalsStorage) {
    const struct {
        const char* name;
        TiffOptions options;
    } cases[] = {
        {"Deflate, 300 by 150 per centimetre, strips of 7 rows",
         options(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 300, RESUNIT_CENTIMETER)},
        {"the old Deflate code, no predictor",
         options(COMPRESSION_DEFLATE, PREDICTOR_NONE, 48, 0, 2)},
        {"uncompressed, a row per strip", options(COMPRESSION_NONE, PREDICTOR_NONE, 1, 72, 2)},
        {"PackBits", options(COMPRESSION_PACKBITS, PREDICTOR_NONE, 16, 0, 2)},
        {"Zstandard", options(COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL, 5, 0, 2)},
        {"LZW without a predictor, one strip", options(COMPRESSION_LZW, PREDICTOR_NONE, 48, 0, 2)},
        {"more rows per strip than the image has",
         options(COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 100000, 240, RESUNIT_INCH)},
    };
    // Both depths are run because horizontal differencing works on whole samples, and so takes a
    // different path for 16 bits than for 8.
    for (const int type : {CV_8UC3, CV_16UC3}) {
        // With 48 rows, strips of 7 make six full ones and a last one of 6 rows, and strips of 5
        // make nine full ones and a last one of 3.
        cv::Mat image(48, 64, type);
        cv::randu(image, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256));
        for (const auto& c : cases) {
            std::vector<uchar> bytes;
            ASSERT_TRUE(encodeTiff(image, bytes, c.options)) << c.name;
            const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
            ASSERT_EQ(decoded.type(), type) << c.name;
            EXPECT_EQ(cv::norm(decoded, image, cv::NORM_INF), 0.0) << c.name;
            const TiffOptions read = readTiffOptions(bytes.data(), bytes.size());
            EXPECT_EQ(read.compression, c.options.compression) << c.name;
            EXPECT_EQ(read.predictor, c.options.predictor) << c.name;
            // The strip height comes back capped at the image's 48 rows: 100000 is read as 48,
            // while 7 stays 7.
            EXPECT_EQ(read.rowsPerStrip, std::min<std::uint32_t>(c.options.rowsPerStrip, 48))
                << c.name;
            EXPECT_EQ(read.resolution, c.options.resolution) << c.name;
            // Values and unit are compared only where a resolution was asked for. Exact float
            // comparison works because the values used, such as 300 and 150 or 72 and 36, are
            // whole numbers, which a TIFF rational holds without rounding.
            if (c.options.resolution) {
                EXPECT_EQ(read.xResolution, c.options.xResolution) << c.name;
                EXPECT_EQ(read.yResolution, c.options.yResolution) << c.name;
                EXPECT_EQ(read.resolutionUnit, c.options.resolutionUnit) << c.name;
            }
        }
    }
}

// Here OpenCV writes the file, so the reader is checked against tags that encodeTiff had no part
// in.
TEST(TiffEncoder, ReadsTheStorageOfAnotherWritersFile) {
    cv::Mat image(30, 20, CV_16UC3, cv::Scalar(100, 200, 300));
    std::vector<uchar> deflated;
    // The parameters are one flat list of key and value pairs; a key without its value would shift
    // the meaning of those after it.
    ASSERT_TRUE(cv::imencode(".tif", image, deflated,
                             {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_ADOBE_DEFLATE,
                              cv::IMWRITE_TIFF_XDPI, 300, cv::IMWRITE_TIFF_YDPI, 300,
                              cv::IMWRITE_TIFF_RESUNIT, RESUNIT_INCH}));
    const TiffOptions read = readTiffOptions(deflated.data(), deflated.size());
    EXPECT_EQ(read.compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_TRUE(read.resolution);
    EXPECT_EQ(read.xResolution, 300.0f);
    EXPECT_EQ(read.resolutionUnit, RESUNIT_INCH);
    // The strip height is OpenCV's own choice, so the test asks only that one was found.
    EXPECT_GT(read.rowsPerStrip, 0u);
}

// A lossy or foreign compression is not copied; a file that is not a TIFF gives the defaults.
TEST(TiffEncoder, WhatItDoesNotWriteLosslesslyBecomesLzw) {
    const cv::Mat image(8, 8, CV_8UC3, cv::Scalar::all(9));
    std::vector<uchar> bytes;
    ASSERT_TRUE(encodeTiff(image, bytes, options(COMPRESSION_JPEG, PREDICTOR_NONE, 8, 0, 2)));
    EXPECT_EQ(readTiffOptions(bytes.data(), bytes.size()).compression, COMPRESSION_LZW);
    EXPECT_EQ(cv::norm(cv::imdecode(bytes, cv::IMREAD_UNCHANGED), image, cv::NORM_INF), 0.0);

    // A default-constructed TiffOptions is the yardstick, so the test stays right if the defaults
    // change.
    const TiffOptions defaults;
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", image, png));
    // Twelve bytes keep the 8-byte TIFF header but leave no room for a whole directory entry, so
    // the file starts like a TIFF and then breaks off. The PNG fails at its signature instead, and
    // the empty vector passes a size of zero with a pointer that may be null.
    const std::vector<uchar> truncated(bytes.begin(), bytes.begin() + 12);
    for (const auto& other : {png, truncated, std::vector<uchar>{}}) {
        const TiffOptions read = readTiffOptions(other.data(), other.size());
        EXPECT_EQ(read.compression, defaults.compression);
        EXPECT_EQ(read.rowsPerStrip, defaults.rowsPerStrip);
        EXPECT_FALSE(read.resolution);
    }
}

} // namespace

namespace {

// Random samples with a flat top third, so both noise and long runs are coded. Of 53 rows the
// first 17 are flat, of 7 rows the first 2. In 8 bits the fill saturates to 255, 20, 255.
cv::Mat noise(int rows, int cols, int type) {
    cv::Mat image(rows, cols, type);
    cv::randu(image, cv::Scalar::all(0),
              cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256));
    image.rowRange(0, rows / 3).setTo(cv::Scalar(1000, 20, 300));
    return image;
}

// The strip decoder gives OpenCV's pixels for each storage the encoder writes, also through the
// loader's decoding of a file's bytes.
TEST(TiffDecoder, GivesOpenCvsPixelsForEveryStorageTheEncoderWrites) {
    const struct {
        const char* name;
        TiffOptions options;
    } cases[] = {
        {"LZW with differencing, a row per strip",
         options(COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 1, 0, 2)},
        {"Deflate, strips of 7 rows, the last one short",
         options(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 7, 0, 2)},
        {"uncompressed, strips of 3 rows", options(COMPRESSION_NONE, PREDICTOR_NONE, 3, 0, 2)},
        {"PackBits", options(COMPRESSION_PACKBITS, PREDICTOR_NONE, 5, 0, 2)},
        {"Zstandard", options(COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL, 4, 0, 2)},
    };
    for (const int type : {CV_8UC3, CV_16UC3}) {
        // The 53 rows give each case at least eight strips: strips of 7 rows make seven full ones
        // and one of 4. The next test shows that a file of seven strips is refused, so fewer rows
        // here could make decodeTiff return false.
        const cv::Mat image = noise(53, 37, type);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (type == CV_16UC3 ? ", 16-bit" : ", 8-bit"));
            std::vector<uchar> bytes;
            ASSERT_TRUE(encodeTiff(image, bytes, c.options));
            // IMREAD_COLOR asks for three channels and IMREAD_ANYDEPTH keeps 16-bit samples, which
            // matches the true passed to decodeTiff below.
            const int flags = cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH;
            const cv::Mat expected = cv::imdecode(bytes, flags);
            cv::Mat decoded;
            ASSERT_TRUE(decodeTiff(bytes.data(), bytes.size(), true, decoded));
            ASSERT_EQ(decoded.type(), expected.type());
            EXPECT_TRUE(decoded.isContinuous());
            EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0.0);
            const auto loaded = decodeImageBytes(bytes, flags);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(cv::norm(*loaded, expected, cv::NORM_INF), 0.0);
            // Eight bits are asked for: a 16-bit file is left to OpenCV, which scales it.
            EXPECT_EQ(decodeTiff(bytes.data(), bytes.size(), false, decoded), type == CV_8UC3);
            // Without IMREAD_ANYDEPTH the loader must still deliver 16-bit files, scaled to 8 bits
            // exactly as OpenCV does, although decodeTiff has just declined them.
            const auto eight = decodeImageBytes(bytes, cv::IMREAD_COLOR);
            ASSERT_TRUE(eight);
            EXPECT_EQ(cv::norm(*eight, cv::imdecode(bytes, cv::IMREAD_COLOR), cv::NORM_INF), 0.0);
        }
    }
}

TEST(TiffDecoder, LeavesOtherLayoutsAndDamagedFilesToTheUsualDecoder) {
    // OpenCV writes the grey and four-channel files. The check is an EXPECT because a fatal ASSERT
    // returns void and does not compile in a lambda that returns a value.
    const auto encoded = [](const cv::Mat& image, std::vector<int> params = {}) {
        std::vector<uchar> bytes;
        EXPECT_TRUE(cv::imencode(".tif", image, bytes, params));
        return bytes;
    };
    // The strip height decides the case: 40 rows at 100000 per strip make one strip, and 7 rows at
    // 1 per strip make seven.
    const auto written = [](const cv::Mat& image, std::uint32_t rows) {
        std::vector<uchar> bytes;
        EXPECT_TRUE(
            encodeTiff(image, bytes, options(COMPRESSION_LZW, PREDICTOR_HORIZONTAL, rows, 0, 2)));
        return bytes;
    };
    std::vector<uchar> cut = written(noise(64, 40, CV_16UC3), 1);
    // Only the first six tenths of the bytes stay. Uncut, this file has 64 strips of one row, so
    // its strip count is no reason to refuse it.
    cut.resize(cut.size() * 6 / 10);
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", noise(16, 16, CV_8UC3), png));
    const struct {
        const char* name;
        std::vector<uchar> bytes;
    } cases[] = {
        {"four samples", encoded(cv::Mat(64, 16, CV_8UC4, cv::Scalar::all(7)))},
        {"grey", encoded(cv::Mat(64, 16, CV_8UC1, cv::Scalar::all(7)))},
        {"a single strip", written(noise(40, 16, CV_8UC3), 100000)},
        {"seven strips", written(noise(7, 16, CV_8UC3), 1)},
        {"cut short in its strips", cut},
        {"no TIFF", png},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        // A new Mat for each case, so the emptiness check shows that a refused file leaves no
        // partly decoded image behind.
        cv::Mat decoded;
        EXPECT_FALSE(decodeTiff(c.bytes.data(), c.bytes.size(), true, decoded)) << c.name;
        EXPECT_TRUE(decoded.empty()) << c.name;
    }
}

} // namespace
