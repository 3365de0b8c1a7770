/*
 * Checks that metadata and a colour profile survive when an image's pixels are replaced, and that
 * files which cannot be read are left alone. The fixture gives a test its own folder, makes random
 * images in it, and can replay the sequence that Apply runs: read the record and profile, write
 * new pixels, edit the record, write both back, rename. Results are mostly read back through the
 * exiftool helpers instead of the code under test, so a mistake shared by reader and writer cannot
 * hide. The remaining tests work on the in-memory record, on the written bytes or on a buffer of
 * encoded pixels.
 */
#include "pipeline/image_metadata.h"

#include "icc_test_support.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <random>

namespace {

namespace fs = std::filesystem;
using morvanta::test::countOf;
using morvanta::test::LogCapture;

// Expected back in two places, as IFD0:Software and as XMP-morvanta:Version, after writeProfileXmp
// has run.
constexpr const char* kSoftware = "Morvanta Zoravuzaz 3.0.0";

class MetadataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders.
        m_folder = fs::temp_directory_path() / ("meta-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Writes 64 by 48 random pixels; cv::Mat takes rows first. The format follows the extension in
    // the name. EXPECT is used because ASSERT cannot return from a function that gives back a
    // value, so a failed write still returns the path.
    fs::path image(const std::string& name, int type) const {
        const fs::path path = m_folder / name;
        cv::Mat pixels(48, 64, type);
        cv::randu(pixels, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
        EXPECT_TRUE(cv::imwrite(path.string(), pixels));
        return path;
    }

    fs::path tagged(const std::string& name, int type) const {
        const fs::path path = image(name, type);
        EXPECT_TRUE(morvanta::test::tagLikeACamera(path));
        return path;
    }

    // What Apply does: read the original, write the new pixels to a temporary beside it, give the
    // temporary the metadata and profile, rename it over the original.
    void applySequence(const fs::path& original, int type, const std::string& film,
                       const std::string& print) const {
        // Both reads have to come before the rename, which is the moment the original's metadata
        // is gone from disk.
        ImageMetadata metadata;
        const bool haveMetadata = readImageMetadata(original.string(), metadata);
        std::vector<unsigned char> icc;
        const bool haveIcc = readIccProfile(original.string(), icc);
        // Keeps the extension, so photo.jpg gets new.jpg and imwrite encodes the same format.
        // Staying in the same folder keeps the rename within one file system.
        const fs::path temporary = original.parent_path() / ("new" + original.extension().string());
        image(temporary.filename().string(), type);
        if (haveMetadata) {
            resetOrientation(metadata);
        }
        // The note goes into the record that was read, so the earlier entries travel along with it
        // into the temporary.
        writeProfileXmp(metadata, film, print, kSoftware);
        EXPECT_TRUE(writeImageMetadata(temporary.string(), metadata));
        if (haveIcc) {
            EXPECT_TRUE(writeIccProfile(temporary.string(), icc));
        }
        fs::rename(temporary, original);
    }

    fs::path m_folder;
};

using morvanta::test::exiftoolIcc;

TEST_F(MetadataTest, ApplyKeepsEveryTagButTheOrientationAndAddsTheNote) {
    const struct {
        const char* file;
        int type;
    } cases[] = {{"photo.jpg", CV_8UC3}, {"scan.tif", CV_16UC3}, {"frame.png", CV_8UC3}};
    for (const auto& c : cases) {
        const fs::path path = tagged(c.file, c.type);
        const QJsonObject before = morvanta::test::exiftoolTags(path);
        const QByteArray iccBefore = exiftoolIcc(path);
        // Guards the checks below: unless the file starts with orientation 6 and a profile,
        // finding 1 and an equal profile afterwards would prove nothing.
        ASSERT_EQ(before.value("IFD0:Orientation").toInt(), 6) << c.file;
        ASSERT_FALSE(iccBefore.isEmpty()) << c.file;

        applySequence(path, c.type, "Film A", "Paper B");

        const QJsonObject after = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1) << c.file;
        EXPECT_FALSE(after.contains("XMP-tiff:Orientation")) << c.file;
        EXPECT_EQ(after.value("IFD0:Software").toString().toStdString(), kSoftware) << c.file;
        EXPECT_EQ(after.value("XMP-morvanta:FilmProfile").toString(), "Film A") << c.file;
        EXPECT_EQ(after.value("XMP-morvanta:PrintProfile").toString(), "Paper B") << c.file;
        EXPECT_EQ(after.value("XMP-morvanta:Version").toString().toStdString(), kSoftware)
            << c.file;
        EXPECT_EQ(exiftoolIcc(path), iccBefore) << c.file;
        // Orientation went from 6 to 1 and the list must still be empty, so the helper is expected
        // to disregard the changes Apply makes on purpose.
        EXPECT_EQ(morvanta::test::metadataDifferences(before, after), std::vector<std::string>{})
            << c.file;
        // Only the TIFF case is 16-bit. IMREAD_UNCHANGED matters here, because a default imread
        // converts to 8 bits and would hide the depth.
        if (c.type == CV_16UC3) {
            EXPECT_EQ(cv::imread(path.string(), cv::IMREAD_UNCHANGED).depth(), CV_16U);
        }

        // Without a print the earlier one stays as read.
        applySequence(path, c.type, "Film C", "");
        const QJsonObject again = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(again.value("XMP-morvanta:FilmProfile").toString(), "Film C") << c.file;
        EXPECT_EQ(again.value("XMP-morvanta:PrintProfile").toString(), "Paper B") << c.file;
    }
}

TEST_F(MetadataTest, AFileWithoutMetadataGetsOrientationOneAndNoProfile) {
    for (const char* file : {"bare.jpg", "bare.png", "bare.tif"}) {
        const fs::path path = image(file, CV_8UC3);
        LogCapture capture;
        std::vector<unsigned char> icc;
        // Having no profile is an ordinary answer: the call returns false, and the log must hold
        // no error for it.
        EXPECT_FALSE(readIccProfile(path.string(), icc));
        EXPECT_EQ(countOf(capture.take(), "*ERROR*"), 0) << file;
        applySequence(path, CV_8UC3, "Film A", "");
        const QJsonObject after = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1) << file;
        EXPECT_FALSE(after.contains("XMP-morvanta:PrintProfile")) << file;
        EXPECT_TRUE(exiftoolIcc(path).isEmpty()) << file;
    }
}

TEST_F(MetadataTest, UnreadableFilesGiveNothingAndStayAsTheyWere) {
    const struct {
        const char* file;
        std::string content;
    } cases[] = {{"empty.jpg", ""}, {"notes.jpg", "just some text, not an image\n"}};
    for (const auto& c : cases) {
        const fs::path path = m_folder / c.file;
        // Both files carry a .jpg name, so it is the content that has to make the open fail.
        morvanta::test::writeBytes(path, {c.content.begin(), c.content.end()});
        EXPECT_EQ(openMetadataImage(path.string()), nullptr) << c.file;
        LogCapture capture;
        ImageMetadata metadata;
        std::vector<unsigned char> icc;
        EXPECT_FALSE(readImageMetadata(path.string(), metadata));
        EXPECT_FALSE(readIccProfile(path.string(), icc));
        // Puts something in the record first, so that the refused write below is not one of an
        // empty record.
        writeProfileXmp(metadata, "Film", "Print", kSoftware);
        EXPECT_FALSE(writeImageMetadata(path.string(), metadata));
        EXPECT_FALSE(writeIccProfile(
            path.string(),
            morvanta::test::readBytes(morvanta::test::installedIccFolder() / "sRGB Profile.icc")));
        const std::string log = capture.take();
        // Two, one from each failed read; the direct open ran before the capture began. The colon
        // right after "image" keeps the two "for writing" messages out of this count.
        EXPECT_EQ(countOf(log, "Exiv2 could not open image:"), 2) << log;
        EXPECT_EQ(countOf(log, "Exiv2 could not open image for writing metadata:"), 1) << log;
        EXPECT_EQ(countOf(log, "Exiv2 could not open image for writing ICC profile:"), 1) << log;
        const auto bytes = morvanta::test::readBytes(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << c.file;
    }
    EXPECT_EQ(openMetadataImage((m_folder / "missing.jpg").string()), nullptr);
}

TEST_F(MetadataTest, WrittenFileHoldsExactlyTheMemoryImage) {
    const fs::path path = tagged("photo.jpg", CV_8UC3);
    auto image = openMetadataImage(path.string());
    ASSERT_NE(image, nullptr);
    // Exiv2 fills its in-memory tags only on this call. Setting the artist without it would start
    // from an empty record.
    image->readMetadata();
    image->exifData()["Exif.Image.Artist"] = std::string("Someone");
    ASSERT_TRUE(writeMetadataImage(*image, path.string()));
    Exiv2::BasicIo& io = image->io();
    ASSERT_EQ(io.open(), 0);
    // The mapped pointer is valid only until munmap, so the bytes are copied into a vector before
    // the image is closed.
    const Exiv2::byte* data = io.mmap(false);
    const std::vector<unsigned char> memory(data, data + io.size());
    io.munmap();
    io.close();
    EXPECT_EQ(morvanta::test::readBytes(path), memory);
    EXPECT_EQ(morvanta::test::exiftoolTags(path).value("IFD0:Artist").toString(), "Someone");
    // The replacing write leaves nothing beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator{}), 1);
}

TEST_F(MetadataTest, ResetOrientationEditsTheRecordOnly) {
    ImageMetadata metadata;
    metadata.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(8);
    metadata.exif["Exif.Thumbnail.Orientation"] = static_cast<std::uint16_t>(6);
    metadata.exif["Exif.Image.Make"] = std::string("Testcam");
    metadata.xmp["Xmp.tiff.Orientation"] = std::string("8");
    metadata.xmp["Xmp.dc.format"] = std::string("image/jpeg");
    resetOrientation(metadata);
    EXPECT_EQ(metadata.exif["Exif.Image.Orientation"].toLong(), 1);
    // Absence is checked with findKey, because operator[] on Exiv2 data adds a missing key and
    // would spoil the count that follows.
    EXPECT_EQ(metadata.exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.Orientation")),
              metadata.exif.end());
    // Three Exif entries went in and the thumbnail's orientation was dropped, leaving the main
    // orientation and the make. Of the two XMP entries only dc.format stays.
    EXPECT_EQ(metadata.exif.count(), 2u);
    EXPECT_EQ(metadata.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")), metadata.xmp.end());
    EXPECT_EQ(metadata.xmp.count(), 1u);
}

// The library writes a file without any XMP when the record's XMP cannot be encoded (here an
// entry that is both a simple property and an array): the read-back refuses that write.
TEST_F(MetadataTest, AWriteThatLosesTheProgramsXmpIsRefused) {
    for (const char* file : {"photo.jpg", "frame.png", "scan.tif"}) {
        const fs::path path = tagged(file, CV_8UC3);
        ImageMetadata metadata;
        ASSERT_TRUE(readImageMetadata(path.string(), metadata));
        writeProfileXmp(metadata, "Film A", "Paper B", kSoftware);
        // These two lines make the conflict: the same property is given a plain value and then a
        // first array item.
        metadata.xmp["Xmp.dc.format"] = std::string("image/jpeg");
        metadata.xmp["Xmp.dc.format[1]"] = std::string("image/png");
        std::vector<unsigned char> encoded;
        ASSERT_TRUE(cv::imencode(fs::path(file).extension().string(),
                                 cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(7)), encoded));
        // A copy to compare with, since embedMetadataAndProfile works on the buffer in place and a
        // refusal must hand it back unchanged.
        const std::vector<unsigned char> original = encoded;
        LogCapture capture;
        EXPECT_FALSE(embedMetadataAndProfile(encoded, path.string(), metadata, {})) << file;
        EXPECT_EQ(countOf(capture.take(), "The written file does not hold the program's XMP:"), 1)
            << file;
        EXPECT_EQ(encoded, original) << file;
    }
}

} // namespace
