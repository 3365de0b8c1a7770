// The format and size of encoded images read from their headers alone, and the headers refused.
#include "gpu/framework/image_header.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using morvanta::ImageFormat;
using morvanta::read_image_header;

// cv::Mat takes rows before columns, so height comes first. The bytes come back as a string so
// that the tests can cut and join them.
std::string encoded(const char* extension, int width, int height) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(
        cv::imencode(extension, cv::Mat(height, width, CV_8UC3, cv::Scalar(1, 2, 3)), bytes));
    return {bytes.begin(), bytes.end()};
}

// Most significant byte first, as JPEG and big-endian TIFF store it: 300 becomes 01 2C. Values
// above 65535 lose their upper bits.
std::string be16(std::uint32_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// An APP1 segment holding a whole small JPEG, as a camera's thumbnail is held.
std::string withThumbnail(const std::string& jpeg, const std::string& thumbnail) {
    // The segment goes straight after the two-byte start marker. Its length counts its own two
    // bytes, hence the + 2, and must fit 16 bits. A reader that searched for a frame marker
    // instead of skipping by length would find the thumbnail's.
    return jpeg.substr(0, 2) + "\xFF\xE1" + be16(static_cast<std::uint32_t>(thumbnail.size() + 2)) +
           thumbnail + jpeg.substr(2);
}

// A classic TIFF whose one directory gives the size as SHORT values.
std::string tiffWithShorts(std::uint16_t width, std::uint16_t height) {
    // Lengths are spelled out because the literals hold zero bytes. These ten give the byte order,
    // the number 42, the directory's offset 8 and its 2 entries.
    std::string bytes("MM\0*\0\0\0\x08\0\x02", 10);
    // An entry has 12 bytes: tag, type 3 for SHORT, count 1 and a four-byte value field. A SHORT
    // fills the first two bytes of the field, so two zeros follow.
    bytes += std::string("\x01\x00\x00\x03\0\0\0\x01", 8) + be16(width) + std::string(2, '\0');
    bytes += std::string("\x01\x01\x00\x03\0\0\0\x01", 8) + be16(height) + std::string(2, '\0');
    // An offset of 0 says that no further directory follows.
    return bytes + std::string(4, '\0');
}

TEST(ImageHeader, GivesTheFormatAndSizeOfEachFormat) {
    const std::string jpeg = encoded(".jpg", 40, 24);
    // Width and height differ in each row, so a swap of the two would show.
    const struct {
        const char* name;
        std::string bytes;
        ImageFormat format;
        std::uint32_t width, height;
    } rows[] = {
        {"jpeg", jpeg, ImageFormat::jpeg, 40, 24},
        {"png", encoded(".png", 7, 3), ImageFormat::png, 7, 3},
        {"tiff", encoded(".tif", 5, 9), ImageFormat::tiff, 5, 9},
        {"big-endian tiff with shorts", tiffWithShorts(300, 200), ImageFormat::tiff, 300, 200},
        {"jpeg with a thumbnail first", withThumbnail(jpeg, encoded(".jpg", 8, 8)),
         ImageFormat::jpeg, 40, 24},
        {"jpeg with fill bytes before a marker",
         jpeg.substr(0, 2) + "\xFF\xFF\xFF" + jpeg.substr(2), ImageFormat::jpeg, 40, 24},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto header = read_image_header(
            {reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()});
        ASSERT_TRUE(header) << header.error().message();
        EXPECT_EQ(header->format, row.format);
        EXPECT_EQ(header->width, row.width);
        EXPECT_EQ(header->height, row.height);
    }
}

TEST(ImageHeader, RefusesForeignBytesAndBrokenHeaders) {
    const std::string jpeg = encoded(".jpg", 40, 24);
    const std::string png = encoded(".png", 7, 3);
    // The baseline frame header: marker and length take 4 bytes and the precision 1, so the height
    // is at offsets 5 and 6.
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    std::string noHeight = jpeg;
    noHeight[frame + 5] = noHeight[frame + 6] = '\0';
    // Past the first segment, whose length follows its marker.
    const std::size_t afterFirst =
        4 + (static_cast<std::uint8_t>(jpeg[4]) << 8 | static_cast<std::uint8_t>(jpeg[5]));
    std::string threeWidths = tiffWithShorts(3, 3);
    // The count of the width entry fills bytes 14 to 17, after 10 bytes of header and 4 of tag and
    // type; this is its lowest byte.
    threeWidths[17] = 3;
    std::string zeroPng = png;
    // The width follows the 8-byte signature and the length and type of the first chunk, 4 bytes
    // each.
    zeroPng.replace(16, 4, std::string(4, '\0'));
    // Code 300 is for bytes not taken for a JPEG, PNG or TIFF, 400 for a known signature with a
    // broken header behind it. The cut directory ends after 20 bytes, inside its first entry,
    // which runs from byte 10 to 21.
    const struct {
        const char* name;
        std::string bytes;
        int code;
        const char* message;
    } rows[] = {
        {"nothing", "", 300, "The file is not an image: it is not a JPEG, PNG or TIFF file."},
        {"dicom", std::string(128, '\0') + "DICM", 300,
         "The file is not an image: it is not a JPEG, PNG or TIFF file."},
        {"bigtiff", std::string("II+\0\x08\0\0\0", 8), 300,
         "The file is not an image: it is not a JPEG, PNG or TIFF file."},
        {"jpeg signature only", "\xFF\xD8\xFF", 400,
         "The image is damaged: its JPEG file ends before its frame header."},
        {"jpeg cut in a segment", jpeg.substr(0, frame + 6), 400,
         "The image is damaged: its JPEG file ends before its frame header."},
        {"jpeg scan before its frame", jpeg.substr(0, 2) + "\xFF\xDA" + be16(8) + "123456", 400,
         "The image is damaged: its JPEG image data comes before its frame header."},
        {"jpeg of height 0", noHeight, 400,
         "The image is damaged: its JPEG frame header gives no size."},
        {"jpeg segments out of step", jpeg.substr(0, afterFirst) + "x" + jpeg.substr(afterFirst),
         400, "The image is damaged: its JPEG segments are broken."},
        {"png signature only", png.substr(0, 8), 400,
         "The image is damaged: its PNG header is cut short."},
        {"png of width 0", zeroPng, 400,
         "The image is damaged: its PNG header gives an invalid size."},
        {"tiff directory outside", std::string("II*\0\xFF\0\0\0", 8), 400,
         "The image is damaged: its TIFF first image directory lies outside the file."},
        {"tiff width of three values", threeWidths, 400,
         "The image is damaged: its TIFF image size is not a number."},
        {"tiff directory cut", tiffWithShorts(3, 3).substr(0, 20), 400,
         "The image is damaged: its TIFF first image directory is cut short."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto header = read_image_header(
            {reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()});
        ASSERT_FALSE(header);
        EXPECT_EQ(header.error().code.value(), row.code);
        EXPECT_EQ(header.error().message(), row.message);
    }
}

} // namespace
