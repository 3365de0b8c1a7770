// File kinds, the loader factory, decoding of real and broken files made here, and the read of
// the started-on photo made ahead of its open.
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_loader.h"
#include "pipeline/jpeg_encoder.h"
#include "pipeline/photo_read_ahead.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/image_fixtures.h"
#include "tests/pipeline/log_capture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

using morvanta::test::bgrRamp;
using morvanta::test::countOf;
using morvanta::test::LogCapture;

// Follows an image file from its name to its pixels: sorting by extension, the choice of loader,
// the decoding, the embedded profile and the read made ahead of an open. Most tests write a file
// into the fixture's folder, load it through makeLoader and then look at the image, the failure
// state and the source name that loading leaves in the shared settings. Good files are compared
// with the written pixels or with OpenCV's decoder, and broken ones are assembled byte by byte.
// The read-ahead is state shared beyond a single loader, so its tests depend on the order in which
// owners are made, taken from and destroyed.
TEST(FileKind, RawExtensionsAreFoundWhateverTheirCase) {
    const struct {
        // Only the ending of the file name counts: "a.raw/photo" has the extension in its folder
        // and is not raw.
        const char* path;
        bool raw;
    } rows[] = {
        {"photo.NEF", true},       {"shots/photo.cr3", true}, {"x.DNG", true},
        {"IMG.ARW", true},         {"photo.jpg", false},      {"photo", false},
        {"archive.tar.gz", false}, {"a.raw/photo", false},    {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(isRawFile(row.path), row.raw);
        // The second argument makes no difference for these paths.
        EXPECT_EQ(fileKind(row.path, "none"), row.raw ? 1 : 0);
        EXPECT_EQ(fileKind(row.path, "another"), row.raw ? 1 : 0);
        EXPECT_FALSE(isKind3Extension(row.path));
        EditSettings settings;
        const auto loader =
            makeLoader(row.path, &settings, true, morvanta::test::testIccProfiles());
        // A raw file gets no loader from this factory, so a caller has to handle null.
        EXPECT_EQ(loader == nullptr, row.raw);
        if (loader) {
            EXPECT_NE(dynamic_cast<UniLoader_Raster*>(loader.get()), nullptr);
            EXPECT_FALSE(loader->is_reduced());
            EXPECT_EQ(loader->make_full_loader(), nullptr);
        }
    }
    // Pins the length of the list; adding or removing an extension means changing this number too.
    EXPECT_EQ(rawExtensions().size(), 23u);
}

class Loading : public morvanta::test::ImageFolder {
protected:
    // Loads through the loader the editor makes and returns it.
    std::shared_ptr<UniLoader> load(const std::string& path, bool sixteen) {
        // The loader is given a pointer to the fixture's settings, which outlive the test body.
        auto loader = makeLoader(path, &m_settings, sixteen, morvanta::test::testIccProfiles());
        // An EXPECT does not stop the test, so a raw path must not be passed here: its null loader
        // would be used on the next line.
        EXPECT_NE(loader, nullptr);
        loader->load();
        return loader;
    }
    // New for each test but shared by the loads within one, so a name set by one load stays until
    // something replaces it.
    EditSettings m_settings;
};

TEST_F(Loading, DepthAndChannelsByFileAndFlag) {
    const cv::Mat eight = bgrRamp(CV_8UC3);
    const cv::Mat sixteen = bgrRamp(CV_16UC3);
    cv::Mat sixteenAsEight;
    // 65535 / 257 = 255, so the full 16-bit range maps onto the full 8-bit range.
    sixteen.convertTo(sixteenAsEight, CV_8U, 1.0 / 257.0);
    cv::Mat grey(16, 32, CV_8UC1, cv::Scalar(77));
    // Alpha is 0, so the colours survive only if alpha is dropped and not blended in.
    cv::Mat rgba(16, 32, CV_8UC4, cv::Scalar(10, 20, 30, 0));
    // A float TIFF is decoded a second time as 8-bit colour; only the form is asked of it.
    cv::Mat floats;
    eight.convertTo(floats, CV_32FC3, 1.0 / 255.0);

    const struct {
        const char* name;
        cv::Mat written;
        // The flag allows 16 bits but does not force them: an 8-bit file stays 8-bit with it set.
        bool sixteenFlag;
        int type;
        cv::Mat expected;
        // Going from 16 to 8 bits may differ by one step between rounding and keeping the high
        // byte: 200 / 257 rounds to 1, while the high byte of 200 is 0. The JPEG gets two steps
        // because it is lossy.
        double tolerance;
    } rows[] = {
        {"eight.png", eight, false, CV_8UC3, eight, 0},
        {"eight16.png", eight, true, CV_8UC3, eight, 0},
        {"sixteen.png", sixteen, true, CV_16UC3, sixteen, 0},
        {"sixteen8.png", sixteen, false, CV_8UC3, sixteenAsEight, 1},
        {"eight.tif", eight, true, CV_8UC3, eight, 0},
        {"sixteen.tiff", sixteen, true, CV_16UC3, sixteen, 0},
        {"sixteen8.tif", sixteen, false, CV_8UC3, sixteenAsEight, 1},
        {"grey.jpg", grey, false, CV_8UC3, cv::Mat(16, 32, CV_8UC3, cv::Scalar(77, 77, 77)), 2},
        {"rgba.png", rgba, true, CV_8UC3, cv::Mat(16, 32, CV_8UC3, cv::Scalar(10, 20, 30)), 0},
        {"float.tif", floats, true, CV_8UC3, cv::Mat(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto loader = load(write(row.name, row.written), row.sixteenFlag);
        EXPECT_FALSE(loader->failed());
        const cv::Mat image = loader->image();
        ASSERT_EQ(image.type(), row.type);
        EXPECT_TRUE(image.isContinuous());
        EXPECT_EQ(image.size(), cv::Size(32, 16));
        // The float row has no expected pixels, so only its type, layout and size are checked.
        if (!row.expected.empty()) {
            EXPECT_LE(cv::norm(image, row.expected, cv::NORM_INF), row.tolerance);
        }
        // The files written here carry no profile, so the default name is set and reported as
        // defaulted.
        EXPECT_EQ(m_settings.source.name, "sRGB IEC61966-2.1");
        EXPECT_TRUE(loader->profile_defaulted());
    }
}

// A file of several megabytes is read in parts on several cores: every byte lands in its place.
TEST_F(Loading, ALargeFileIsReadWhole) {
    // 2001 × 1500 pixels of 6 bytes make about 18 MB, and noise shows any part that is swapped,
    // shifted or left out.
    cv::Mat noise(1500, 2001, CV_16UC3);
    cv::randu(noise, 0, 65536);
    // Compression 1 is TIFF's "none", which keeps the file as large as its pixels.
    const std::string path = write("large.tif", noise, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    const auto loader = load(path, true);
    ASSERT_FALSE(loader->failed());
    ASSERT_EQ(loader->image().type(), CV_16UC3);
    EXPECT_EQ(cv::norm(loader->image(), noise, cv::NORM_INF), 0);
}

TEST_F(Loading, AUnicodePathIsRead) {
    const auto loader = load(write("fïlm ✓.png", bgrRamp(CV_8UC3)), false);
    EXPECT_FALSE(loader->failed());
    EXPECT_EQ(loader->image().size(), cv::Size(32, 16));
}

// A JPEG whose first segment is an Exif directory holding only `orientation` (6: "rotate 90°
// clockwise to view"), in either byte order.
std::string withOrientation(const std::string& jpeg, std::uint16_t orientation,
                            bool little = true) {
    // Byte order mark, the number 42 and the offset 8, where the directory starts. The lengths are
    // given because the literals contain zero bytes.
    std::string tiff =
        little ? std::string("II*\0\x08\0\0\0", 8) : std::string("MM\0*\0\0\0\x08", 8);
    // Appends the lowest `size` bytes in the chosen order: 0x0112 becomes 12 01 in little endian
    // and 01 12 in big endian.
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            tiff += static_cast<char>((value >> (8 * (little ? i : size - 1 - i))) & 0xFF);
        }
    };
    // The directory has one entry; its tag, 0x0112, is the orientation.
    put(1, 2);
    put(0x0112, 2);
    put(3, 2); // SHORT
    put(1, 4);
    // A two-byte value sits at the front of its four-byte field in both byte orders, and the next
    // two zero bytes fill the rest.
    put(orientation, 2);
    put(0, 2);
    // No further directory follows.
    put(0, 4);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // A segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34.
    const auto length = static_cast<std::uint16_t>(payload.size() + 2);
    std::string app1 = "\xFF\xE1";
    // JPEG lengths are big endian, whatever order the Exif data uses.
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    // The first two bytes are the start marker, which has to stay in front of the new segment.
    return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

TEST_F(Loading, ExifOrientationTurnsThePixelsOnce) {
    cv::Mat wide(20, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    wide(cv::Rect(0, 0, 10, 10)).setTo(cv::Scalar(255, 255, 255));
    const std::string plain = read(write("plain.jpg", wide));
    const std::string path = writeBytes("turned.jpg", withOrientation(plain, 6));
    for (bool sixteen : {false, true}) {
        const auto loader = load(path, sixteen);
        const cv::Mat image = loader->image();
        // A quarter turn swaps 40 × 20 into 20 × 40. Turned by both the decoder and the loader,
        // the image would be 40 × 20 again.
        ASSERT_EQ(image.size(), cv::Size(20, 40)) << sixteen;
        // Turned clockwise: the top-left block is now top right.
        EXPECT_GT(image.at<cv::Vec3b>(3, 16)[0], 200);
        EXPECT_LT(image.at<cv::Vec3b>(3, 3)[0], 50);
    }
}

// A colour JPEG is decoded without OpenCV's codecs: it must be what their decoder makes of it, in
// every layout of its samples and every turn.
TEST(JpegDecoding, AColourJpegIsWhatOpenCvsDecoderMakesOfIt) {
    // Noise in an odd size: every upsampled and partial block differs if the decoding does.
    cv::Mat picture(37, 53, CV_8UC3);
    // In 4:2:0 a coded unit covers 16 × 16 pixels, so 53 × 37 leaves 5 pixels over in each
    // direction.
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    const auto encoded = [](const cv::Mat& image, int acrossPerChroma, int downPerChroma,
                            bool progressive) {
        JpegForm form;
        // Luma samples for each chroma sample across and down: 2 and 2 is 4:2:0, 2 and 1 is 4:2:2,
        // 1 and 1 is 4:4:4.
        form.lumaPerChromaX = acrossPerChroma;
        form.lumaPerChromaY = downPerChroma;
        form.progressive = progressive;
        std::vector<uchar> bytes;
        EXPECT_TRUE(encodeJpeg(image, 90, form, bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    std::vector<uchar> restarts;
    // An interval of 1 puts a restart marker after each coded unit, the densest case.
    ASSERT_TRUE(cv::imencode(".jpg", picture, restarts, {cv::IMWRITE_JPEG_RST_INTERVAL, 1}));
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"4:2:0", encoded(picture, 2, 2, false)},
        {"4:2:2", encoded(picture, 2, 1, false)},
        {"4:4:4", encoded(picture, 1, 1, false)},
        {"progressive", encoded(picture, 2, 2, true)},
        {"restart markers", std::string(restarts.begin(), restarts.end())},
        {"grey", encoded(grey, 2, 2, false)},
    };
    for (const auto& file : files) {
        // 0 stands for a file without the Exif segment, 1 to 8 are the defined turns, and 9 is out
        // of range and must be treated as OpenCV treats it.
        for (int orientation = 0; orientation <= 9; ++orientation) {
            for (bool little : {true, false}) {
                SCOPED_TRACE(std::string(file.name) + " orientation " +
                             std::to_string(orientation) + (little ? " II" : " MM"));
                const std::string bytes =
                    orientation == 0
                        ? file.bytes
                        : withOrientation(file.bytes, static_cast<std::uint16_t>(orientation),
                                          little);
                // Wraps the string's bytes as one row without a copy, so `bytes` has to outlive
                // it.
                const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1,
                                  const_cast<char*>(bytes.data()));
                for (int flags : {int{cv::IMREAD_COLOR}, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH}) {
                    const cv::Mat expected = cv::imdecode(raw, flags);
                    const auto decoded = decodeImageBytes(
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  bytes.size()),
                        flags);
                    // The error text is evaluated only when the assertion fails; past this line
                    // there is an image to read.
                    ASSERT_TRUE(decoded) << decoded.error().text;
                    ASSERT_EQ(decoded->type(), expected.type());
                    ASSERT_EQ(decoded->size(), expected.size());
                    EXPECT_EQ(cv::norm(*decoded, expected, cv::NORM_INF), 0.0);
                }
            }
        }
    }
}

// A PNG holding only a header: its size as given, then no pixel data.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // Big endian, as PNG stores its numbers; each cast keeps the low 8 bits.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) {
                // The bracket is all ones when the lowest bit is set and zero otherwise, so the
                // polynomial is applied only in the first case.
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
        }
        return c ^ 0xFFFFFFFFu;
    };
    // The last five bytes are 8 bits a sample, colour type RGB, and zero for compression, filter
    // and interlace. The chunk name is included because the checksum covers it.
    const std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5);
    // The length, 13, counts the data alone: 4 + 4 + 5. It leaves out the name and the checksum.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc(ihdr)) + be32(0) +
           "IEND" + be32(crc("IEND"));
}

TEST_F(Loading, BrokenFilesFailClearly) {
    const std::string jpeg = read(write("whole.jpg", bgrRamp(CV_8UC3, 64, 64)));
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"garbage.png", "this is not an image at all"},
        {"truncated.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)},
        {"huge-ihdr.png", pngHeaderOnly(100000, 100000)},
        {"empty.jpg", ""},
    };
    for (const auto& row : rows) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (sixteen ? " 16" : " 8"));
            const std::string path = writeBytes(row.name, row.bytes);
            LogCapture log;
            const auto started = std::chrono::steady_clock::now();
            const auto loader = load(path, sixteen);
            // The huge header claims 100000 × 100000 pixels, some 30 GB as 8-bit colour, so it has
            // to be refused without working through that many pixels.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
            EXPECT_TRUE(loader->failed());
            EXPECT_TRUE(loader->image().empty());
            EXPECT_NE(log.take().find("*ERROR* [Renderer] Failed to load image: " + path),
                      std::string::npos);
        }
    }
}

// `jpeg` with the size in its frame header replaced: the data stays that of the small image.
std::string withFrameSize(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    // FF C0 starts a baseline frame header, so the input must be a baseline JPEG; a progressive
    // one uses FF C2.
    const std::size_t frame = jpeg.find("\xFF\xC0");
    EXPECT_NE(frame, std::string::npos);
    // After the marker come two bytes of length and one of precision, then the height before the
    // width, both big endian: 30000 is 75 30.
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

// A TIFF of one directory holding only its size, in either byte order.
std::string tiffHeaderOnly(std::uint32_t width, std::uint32_t height, bool little) {
    std::string bytes = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // Big endian starts with the highest byte: for four bytes the shifts are 24, 16, 8 and
            // 0.
            const int shift = 8 * (little ? i : size - 1 - i);
            bytes += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    // The directory follows directly after this eight-byte header and has two entries.
    put(8, 4);
    put(2, 2);
    // Tags 256 and 257 are the width and the height, in the ascending order TIFF asks for.
    for (const auto& [tag, value] : {std::pair{256u, width}, std::pair{257u, height}}) {
        put(tag, 2);
        put(4, 2); // LONG
        put(1, 4);
        put(value, 4);
    }
    put(0, 4);
    return bytes;
}

// What each refusal says is what the editor shows: the user must learn which of the three it is.
TEST_F(Loading, HostileFilesAreRefusedFromTheirHeaderWithAReason) {
    const std::string jpeg = read(write("whole.jpg", bgrRamp(CV_8UC3, 64, 64)));
    // The start of the scan. Inside coded data FF is followed by a zero or a restart marker, so
    // the search from the end cannot stop there. One row keeps a third of what follows and adds an
    // end marker, so the file looks finished although rows are missing.
    const std::size_t scan = jpeg.rfind("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // A DICOM file's opening: it matches no supported signature, whatever its .jpg name says.
    const std::string dicom = std::string(128, '\0') + "DICM";
    const struct {
        const char* name;
        // Two rows fix the bound: 16384 × 16384, or 268,435,456 pixels, gets past the header
        // check, and one more column is refused.
        std::string bytes;
        // Compared as the start of the message, so a row may leave out its end, as
        // "header-cut.jpg" does.
        std::string reason;
    } rows[] = {
        {"claims-30000-square.jpg", withFrameSize(jpeg, 30000, 30000),
         "The image is too large (30000 × 30000)"},
        {"claims-12079x38361.jpg", withFrameSize(jpeg, 12079, 38361),
         "The image is too large (12079 × 38361)"},
        {"one-pixel-over.jpg", withFrameSize(jpeg, 16385, 16384),
         "The image is too large (16385 × 16384)"},
        {"claims-32767-square.png", pngHeaderOnly(32767, 32767),
         "The image is too large (32767 × 32767)"},
        {"claims-20000-square.tif", tiffHeaderOnly(20000, 20000, true),
         "The image is too large (20000 × 20000)"},
        {"claims-20000-square-mm.tif", tiffHeaderOnly(20000, 20000, false),
         "The image is too large (20000 × 20000)"},
        // At the bound the header passes; the missing rows are what is refused.
        {"at-the-bound.jpg", withFrameSize(jpeg, 16384, 16384),
         "The image is damaged: its JPEG data ends before its last row."},
        {"scan-cut-then-end-marker.jpg",
         jpeg.substr(0, scan + (jpeg.size() - scan) / 3) + "\xFF\xD9",
         "The image is damaged: its JPEG data ends before its last row."},
        {"no-end-marker.jpg", jpeg.substr(0, jpeg.size() - 2),
         "The image is damaged: its JPEG file is cut short."},
        {"photo.jpg", dicom, "The file is not an image: it is not a JPEG, PNG or TIFF file."},
        {"bitmap.png", std::string("BM") + std::string(60, '\0'),
         "The file is not an image: it is not a JPEG, PNG or TIFF file."},
        {"header-cut.jpg", jpeg.substr(0, 20), "The image is damaged: its JPEG file ends"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = writeBytes(row.name, row.bytes);
        LogCapture log;
        const auto loader = load(path, true);
        EXPECT_TRUE(loader->failed());
        EXPECT_TRUE(loader->image().empty());
        EXPECT_TRUE(loader->error().starts_with(row.reason)) << loader->error();
        EXPECT_NE(log.take().find("Failed to load image: " + path + " " + row.reason),
                  std::string::npos);
    }
}

TEST_F(Loading, AFileThatLoadsAfterAFailureClearsTheReason) {
    const std::string path = writeBytes("photo.png", "not yet");
    const auto loader = load(path, false);
    ASSERT_TRUE(loader->failed());
    EXPECT_FALSE(loader->error().empty());
    // The same path now holds a real image, and the same loader object reads it again, so the old
    // reason has to be cleared by load itself.
    write("photo.png", bgrRamp(CV_8UC3));
    loader->load();
    EXPECT_FALSE(loader->failed());
    EXPECT_TRUE(loader->error().empty());
}

TEST_F(Loading, AMissingFileAndAnEmptyPathFail) {
    LogCapture log;
    const auto missing = load(at("missing.png"), false);
    EXPECT_TRUE(missing->failed());

    // A name that is not the default, so the check below shows that a load without a path still
    // resets it.
    m_settings.source.name = "something else";
    // Built directly, without the factory, to reach the loader's own handling of an empty path.
    UniLoader_Raster unnamed("", &m_settings, true, morvanta::test::testIccProfiles());
    unnamed.load();
    EXPECT_TRUE(unnamed.failed());
    EXPECT_EQ(m_settings.source.name, "sRGB IEC61966-2.1");
    const std::string printed = log.take();
    EXPECT_NE(printed.find("*ERROR* [Renderer] File name is empty"), std::string::npos);
    EXPECT_NE(printed.find("DEBUG [ICC] No embedded ICC profile, using default: "
                           "sRGB IEC61966-2.1 for:"),
              std::string::npos);
}

TEST_F(Loading, AFailedReloadKeepsThePreviousImage) {
    const std::string path = write("photo.png", bgrRamp(CV_8UC3));
    const auto loader = load(path, false);
    ASSERT_FALSE(loader->failed());
    writeBytes("photo.png", "broken now");
    loader->load();
    EXPECT_TRUE(loader->failed());
    // The failure is reported, yet the 32 × 16 image stays; only a loader that never succeeded has
    // an empty one.
    EXPECT_EQ(loader->image().size(), cv::Size(32, 16));
}

// The photo read while the program starts: what the loader of the same file takes, and when it
// reads the file itself.
TEST_F(Loading, AReadAheadIsTakenOnlyByTheOpenOfTheSameFileInTheSameDepth) {
    // The two images differ in size, so the size alone tells which file's contents were loaded.
    const cv::Mat first = bgrRamp(CV_16UC3, 40, 24);
    const cv::Mat second = bgrRamp(CV_16UC3, 56, 30);
    enum class Change { none, depth, path, rewritten, broken };
    const struct {
        const char* name;
        Change change;
        bool taken;
    } rows[] = {
        {"the same", Change::none, true},
        {"in 8 bits", Change::depth, false},
        {"another file", Change::path, false},
        // Written after the read began: the open shows what the file holds now.
        {"rewritten", Change::rewritten, false},
        // A failed read is reported by the loader's own.
        {"broken", Change::broken, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.change == Change::broken
                                     ? writeBytes("photo.tif", "not an image")
                                     : write("photo.tif", first);
        const std::string other = write("other.tif", second);
        // The counter keeps running across rows, so only its increase is compared.
        const std::uint64_t before = photoReadAheadsTaken();
        // The read starts here in 16 bits; what the row changes happens afterwards, between this
        // read and the load.
        PhotoReadAhead ahead(path, true);
        if (row.change == Change::rewritten) {
            write("photo.tif", second);
        }
        const bool sixteen = row.change != Change::depth;
        const auto loader = load(row.change == Change::path ? other : path, sixteen);
        EXPECT_EQ(photoReadAheadsTaken() - before, row.taken ? 1u : 0u);
        // The failed read is not counted as taken, and the loader has to find and report the fault
        // itself.
        if (row.change == Change::broken) {
            EXPECT_TRUE(loader->failed());
            EXPECT_FALSE(loader->error().empty());
            continue;
        }
        ASSERT_FALSE(loader->failed());
        const cv::Mat shown =
            row.change == Change::path || row.change == Change::rewritten ? second : first;
        ASSERT_EQ(loader->image().size(), shown.size());
        ASSERT_EQ(loader->image().type(), sixteen ? CV_16UC3 : CV_8UC3);
        // In 8 bits only the type and size are checked, since the 16-bit source has no exact
        // counterpart.
        if (sixteen) {
            EXPECT_EQ(cv::norm(loader->image(), shown, cv::NORM_INF), 0);
        }
        // Taken once: a reload reads the file again.
        write("photo.tif", second);
        // For "another file" the loader reads other.tif, which held `second` from the start, so
        // the size below holds there too.
        loader->load();
        EXPECT_EQ(loader->image().size(), second.size());
        EXPECT_EQ(photoReadAheadsTaken() - before, row.taken ? 1u : 0u);
    }
}

TEST_F(Loading, ARawFileOrNoPathStartsNoReadAhead) {
    for (const std::string& path : {at("photo.nef"), std::string()}) {
        SCOPED_TRACE(path);
        const PhotoReadAhead ahead(path, true);
        // With nothing started there is nothing to take, and the .nef file does not even exist.
        EXPECT_FALSE(takePhotoReadAhead(path, true));
    }
}

// A read still under way when its owner goes, or when the program ends, is waited for and let go.
TEST_F(Loading, AReadAheadNeverTakenGoesWithItsOwner) {
    const std::string path = write("photo.png", bgrRamp(CV_8UC3, 800, 600));
    { const PhotoReadAhead ahead(path, false); }
    EXPECT_FALSE(takePhotoReadAhead(path, false));

    // A later one replaces an earlier one; the earlier one's owner leaves it be.
    auto earlier = std::make_unique<PhotoReadAhead>(at("gone.png"), false);
    const PhotoReadAhead later(path, false);
    // Its owner goes after the replacement, and the read that belongs to `later` must survive
    // this.
    earlier.reset();
    const std::optional<PhotoRead> read = takePhotoReadAhead(path, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->image.size(), cv::Size(800, 600));
    // Taking hands the read over, so a second take finds nothing.
    EXPECT_FALSE(takePhotoReadAhead(path, false));

    // The program's end lets go of one whose owner is still there.
    const PhotoReadAhead kept(path, false);
    // `kept` is destroyed after this, at the end of the test, so its destructor has to cope with a
    // read that is already gone.
    finishPhotoReadAhead();
    EXPECT_FALSE(takePhotoReadAhead(path, false));
}

} // namespace

namespace {

// The loader names the source profile after the embedded one, which the profile manager then
// finds; a file without one is read as the working space.
TEST_F(Loading, TheEmbeddedProfileNamesTheSource) {
    const std::string path = write("adobe.png", bgrRamp(CV_8UC3));
    const auto icc = morvanta::test::installedIccFolder() / "AdobeRGB1998.icc";
    // The option tells exiftool to fill the profile tag from the contents of the named file.
    ASSERT_TRUE(morvanta::test::exiftoolWrite(
        path, {"-ICC_Profile<=" + QString::fromStdString(icc.string())}));
    const auto loader = load(path, false);
    EXPECT_FALSE(loader->failed());
    // The name comes from the profile itself, not from its file name, AdobeRGB1998.
    EXPECT_EQ(m_settings.source.name, "Adobe RGB (1998)");
    EXPECT_FALSE(loader->profile_defaulted());
    EXPECT_NE(morvanta::test::testIccProfiles().findProfile(m_settings.source.name), nullptr);
}

// A JPEG whose embedded profile has a primary far outside the colour space opens as the working
// space, with the reason logged; the profile is neither listed nor converted through.
TEST_F(Loading, AProfileWithAPrimaryFarOutsideFallsBackToTheWorkingSpace) {
    const cv::Mat pixels = bgrRamp(CV_8UC3);
    const std::string path = write("far-blue.jpg", pixels, {cv::IMWRITE_JPEG_QUALITY, 100});
    const std::string icc = at("far-blue.icc");
    // Qualified because the fixture has a member of the same name, which would hide the free
    // function.
    morvanta::test::writeBytes(icc, morvanta::test::farPrimaryProfile("Far Blue RGB"));
    ASSERT_TRUE(
        morvanta::test::exiftoolWrite(path, {"-ICC_Profile<=" + QString::fromStdString(icc)}));
    // JPEG is lossy even at quality 100, so the loaded image is compared with OpenCV's decoding
    // and not with `pixels`. Equality shows that no colour conversion took place.
    const cv::Mat decoded = cv::imread(path, cv::IMREAD_COLOR);
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen);
        // Without this the second pass could succeed on the name left by the first.
        m_settings.source.name.clear();
        LogCapture capture;
        const auto loader = load(path, sixteen);
        const std::string log = capture.take();
        ASSERT_FALSE(loader->failed());
        EXPECT_EQ(m_settings.source.name, "sRGB IEC61966-2.1");
        EXPECT_TRUE(loader->profile_defaulted());
        EXPECT_EQ(cv::norm(loader->image(), decoded, cv::NORM_INF), 0.0);
        // Counted, not just searched for, so the reason must be logged exactly once for each load.
        EXPECT_EQ(countOf(log, "*ERROR* [ICC] The embedded ICC profile cannot be used: its blue "
                               "primary lies far outside the colour space, using default: "
                               "sRGB IEC61966-2.1 for: " +
                                   path),
                  1)
            << log;
    }
    EXPECT_EQ(morvanta::test::testIccProfiles().findProfile("Far Blue RGB"), nullptr);
}

} // namespace
