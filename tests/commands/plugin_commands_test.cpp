// Apply and Cancel on real files made here: what is written, what is kept, and that a failure or
// a kill at any moment leaves the original or the complete new image, never a part.
#include "commands/plugin_commands.h"

#include "pipeline/icc_profile_manager.h"
#include "pipeline/jpeg_encoder.h"
#include "platform/file_replace.h"
#include "tests/commands/test_host.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/log_capture.h"
#include "tests/support/no_room_for_a_temporary.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using morvanta::test::countOf;
using morvanta::test::LogCapture;
using morvanta::test::TestHost;

// One fsync of the process: the name its descriptor had then, its inode, and the inode the
// watched file's name led to at that moment.
struct Sync {
    std::string path;
    ino_t inode = 0;
    ino_t targetInode = 0;
};

std::mutex syncsLock;
std::vector<Sync>* recordedSyncs = nullptr;
std::string syncTarget;

// While it lives, every fsync of the process is noted.
class RecordSyncs {
public:
    RecordSyncs(std::vector<Sync>& syncs, const fs::path& target) {
        const std::lock_guard lock(syncsLock);
        recordedSyncs = &syncs;
        syncTarget = target.string();
    }
    ~RecordSyncs() {
        const std::lock_guard lock(syncsLock);
        recordedSyncs = nullptr;
    }
    RecordSyncs(const RecordSyncs&) = delete;
    RecordSyncs& operator=(const RecordSyncs&) = delete;
};

// A smooth float render with values the 8-bit and 16-bit encodings tell apart.
cv::Mat rendered(int rows = 48, int cols = 64) {
    cv::Mat image(rows, cols, CV_32FC4);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            image.at<cv::Vec4f>(y, x) = {float(x) / cols, float(y) / rows, 0.3f, 1.0f};
        }
    }
    return image;
}

// What the pixels must be: the render converted from the working space to `profile` by hand.
cv::Mat expectedPixels(const cv::Mat& rgba, cmsHPROFILE profile) {
    cv::Mat converted = rgba.clone();
    cmsHTRANSFORM transform =
        cmsCreateTransform(morvanta::test::testIccProfiles().workingProfile(), TYPE_RGBA_FLT,
                           profile, TYPE_RGBA_FLT, INTENT_PERCEPTUAL, 0);
    cmsDoTransform(transform, rgba.data, converted.data,
                   static_cast<cmsUInt32Number>(rgba.total()));
    cmsDeleteTransform(transform);
    cv::Mat bgr;
    cv::cvtColor(converted, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
}

cv::Mat decodedAsFloat(const fs::path& path) {
    const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat result;
    decoded.convertTo(result, CV_32FC3, decoded.depth() == CV_16U ? 1.0 / 65535 : 1.0 / 255);
    return result;
}

using Encode = std::function<bool(const fs::path&, const cv::Mat&)>;

Encode withOpenCv(std::vector<int> parameters) {
    return [parameters](const fs::path& path, const cv::Mat& pixels) {
        return cv::imwrite(path.string(), pixels, parameters);
    };
}

// OpenCV's encoder writes 4:2:0 only.
Encode asJpeg(JpegForm form) {
    return [form](const fs::path& path, const cv::Mat& pixels) {
        std::vector<uchar> bytes;
        const bool made = encodeJpeg(pixels, 92, form, bytes);
        morvanta::test::writeBytes(path, bytes);
        return made;
    };
}

JpegForm jpegForm(int lumaPerChromaX, int lumaPerChromaY, bool progressive) {
    JpegForm form;
    form.lumaPerChromaX = lumaPerChromaX;
    form.lumaPerChromaY = lumaPerChromaY;
    form.progressive = progressive;
    return form;
}

// An XMP packet with a property given twice: exiftool reads it, Exiv2's toolkit refuses it.
fs::path brokenXmp(const fs::path& folder) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
        "<xmp:Rating>3</xmp:Rating><xmp:Rating>3</xmp:Rating>"
        "<xmp:CreatorTool>Testcam firmware 1.0</xmp:CreatorTool>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Frame 12</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    const fs::path path = folder / "broken.xmp";
    morvanta::test::writeBytes(path, {packet.begin(), packet.end()});
    return path;
}

// A sideways picture of another colour: the camera's preview of the unedited frame.
fs::path oldThumbnail(const fs::path& folder) {
    const fs::path path = folder / "old-thumbnail.jpg";
    EXPECT_TRUE(cv::imwrite(path.string(), cv::Mat(16, 12, CV_8UC3, cv::Scalar(0, 0, 255))));
    return path;
}

class Apply : public ::testing::Test {
protected:
    // Before any widget of a fixture is made.
    Apply() { morvanta::test::application(); }

    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("apply-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // A photograph as a camera leaves it: tagged, with the Adobe RGB profile; `encode` writes
    // the pixels, `tags` are exiftool's arguments for what it holds beyond the camera's tags.
    fs::path photo(const std::string& name, int type, const Encode& encode = {},
                   const QStringList& tags = {}) const {
        const fs::path path = m_folder / name;
        cv::Mat pixels(48, 64, type);
        cv::randu(pixels, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
        EXPECT_TRUE(encode ? encode(path, pixels) : cv::imwrite(path.string(), pixels));
        EXPECT_TRUE(morvanta::test::tagLikeACamera(path));
        if (!tags.isEmpty()) {
            EXPECT_TRUE(morvanta::test::exiftoolWrite(path, tags)) << name;
        }
        return path;
    }

    commands::AppliedImage applied(const fs::path& path, int bitDepth) const {
        commands::AppliedImage image;
        image.path = path.string();
        image.rendered = rendered();
        image.sourceProfile = "Adobe RGB (1998)";
        image.bitDepth = bitDepth;
        image.filmCaption = "Demo Negative";
        image.printCaption = "Demo Paper";
        image.software = "Morvanta Zoravuzaz 3.0.0";
        return image;
    }

    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_folder), fs::directory_iterator{}));
    }

    fs::path m_folder;
};

TEST_F(Apply, WritesTheLookBackWithTheFilesMetadataAndProfile) {
    const QString broken = "-XMP<=" + QString::fromStdString(brokenXmp(m_folder).string());
    const QString thumbnail =
        "-ThumbnailImage<=" + QString::fromStdString(oldThumbnail(m_folder).string());
    // The pixel size the camera recorded before the picture was turned upright.
    const QStringList sideways{"-ExifIFD:ExifImageWidth=48", "-ExifIFD:ExifImageHeight=64"};
    const QStringList pngText{"-PNG:Comment=Roll 7, frame 12",    "-PNG:Author=Tester",
                              "-PNG:Description=Harbour at dawn", "-PNG-pHYs:PixelsPerUnitX=11811",
                              "-PNG-pHYs:PixelsPerUnitY=11811",   "-PNG-pHYs:PixelUnits=meters"};
    const QStringList tiffResolution{"-IFD0:XResolution=300", "-IFD0:YResolution=300",
                                     "-IFD0:ResolutionUnit=cm"};
    const QStringList jpegComment{"-File:Comment=Roll 7, frame 12", "-JFIF:XResolution=300",
                                  "-JFIF:YResolution=300", "-JFIF:ResolutionUnit=inches"};
    const std::vector<int> deflate{cv::IMWRITE_TIFF_COMPRESSION, 8};
    const struct {
        const char* file;
        int type;
        int bitDepth;
        int decodedDepth;
        double tolerance; // of the encoding
        Encode encode;
        QStringList tags;
        bool brokenXmp = false; // a packet the toolkit does not parse
    } cases[] = {
        {"scan.tif", CV_16UC3, 16, CV_16U, 2.0 / 65535},
        {"scan.png", CV_16UC3, 16, CV_16U, 2.0 / 65535},
        {"photo.jpg", CV_8UC3, 8, CV_8U, 0.04}, // chroma subsampled
        {"deflate.tif", CV_16UC3, 16, CV_16U, 2.0 / 65535, withOpenCv(deflate),
         tiffResolution + sideways},
        {"text.png",
         CV_16UC3,
         16,
         CV_16U,
         2.0 / 65535,
         {},
         pngText + sideways + QStringList{thumbnail}},
        {"camera.jpg", CV_8UC3, 8, CV_8U, 0.04, asJpeg(jpegForm(2, 1, true)),
         jpegComment + sideways + QStringList{thumbnail}},
        {"full-chroma.jpg", CV_8UC3, 8, CV_8U, 0.04, asJpeg(jpegForm(1, 1, false)), jpegComment},
        {"broken-xmp.jpg", CV_8UC3, 8, CV_8U, 0.04, {}, {broken}, true},
        {"broken-xmp.png", CV_16UC3, 16, CV_16U, 2.0 / 65535, {}, {broken}, true},
        {"broken-xmp.tif", CV_16UC3, 16, CV_16U, 2.0 / 65535, withOpenCv(deflate), {broken}, true},
    };
    // Read from the JPEG's frame header and scans, not from its metadata.
    const QString jpegLayout[] = {"File:YCbCrSubSampling", "File:EncodingProcess", "File:Comment"};
    cmsHPROFILE adobe = morvanta::test::testIccProfiles().findProfile("Adobe RGB (1998)");
    ASSERT_NE(adobe, nullptr);
    for (const auto& c : cases) {
        const fs::path path = photo(c.file, c.type, c.encode, c.tags);
        const QJsonObject before = morvanta::test::exiftoolTags(path);
        const QByteArray iccBefore = morvanta::test::exiftoolIcc(path);
        for (const QString& tag : c.tags) {
            const QString name = tag.mid(1).section('=', 0, 0).section('<', 0, 0);
            ASSERT_TRUE(name == "XMP" || before.contains(name) || before.contains("IFD1:" + name))
                << c.file << ": the fixture lacks " << name.toStdString();
        }
        LogCapture capture;
        std::string error;
        const bool written = commands::writeAppliedImage(applied(path, c.bitDepth),
                                                         morvanta::test::testIccProfiles(), error);
        const std::string log = capture.take();
        ASSERT_TRUE(written) << c.file << ": " << error << "\n" << log;

        const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(decoded.depth(), c.decodedDepth) << c.file;
        EXPECT_LE(cv::norm(decodedAsFloat(path), expectedPixels(rendered(), adobe), cv::NORM_INF),
                  c.tolerance)
            << c.file;
        const QJsonObject after = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1) << c.file;
        EXPECT_EQ(after.value("IFD0:Software").toString(), "Morvanta Zoravuzaz 3.0.0") << c.file;
        EXPECT_EQ(morvanta::test::exiftoolIcc(path), iccBefore) << c.file;
        EXPECT_EQ(morvanta::test::metadataDifferences(before, after), std::vector<std::string>{})
            << c.file;
        EXPECT_FALSE(after.contains("ExifTool:Warning"))
            << c.file << ": " << after.value("ExifTool:Warning").toString().toStdString();
        EXPECT_EQ(filesInFolder(), 3u) << c.file << ": a temporary was left";
        if (path.extension() == ".jpg") {
            for (const QString& tag : jpegLayout) {
                EXPECT_EQ(after.value(tag).toVariant().toString().toStdString(),
                          before.value(tag).toVariant().toString().toStdString())
                    << c.file << " " << tag.toStdString();
            }
        }
        // What the program itself reads back.
        ImageMetadata metadata;
        ASSERT_TRUE(readImageMetadata(path.string(), metadata)) << c.file;
        const auto note = metadata.xmp.findKey(Exiv2::XmpKey("Xmp.morvanta.FilmProfile"));
        if (!c.brokenXmp) {
            EXPECT_EQ(after.value("XMP-morvanta:FilmProfile").toString(), "Demo Negative")
                << c.file;
            EXPECT_EQ(after.value("XMP-morvanta:PrintProfile").toString(), "Demo Paper") << c.file;
            ASSERT_NE(note, metadata.xmp.end()) << c.file;
            EXPECT_EQ(note->toString(), "Demo Negative") << c.file;
        } else {
            EXPECT_EQ(countOf(log, "it is kept unparsed"), 1) << c.file << "\n" << log;
            EXPECT_FALSE(after.contains("XMP-morvanta:FilmProfile")) << c.file;
            EXPECT_EQ(after.value("XMP-xmp:CreatorTool").toString(), "Testcam firmware 1.0")
                << c.file;
        }
        if (before.contains("ExifIFD:ExifImageWidth")) {
            EXPECT_EQ(after.value("ExifIFD:ExifImageWidth").toInt(), decoded.cols) << c.file;
            EXPECT_EQ(after.value("ExifIFD:ExifImageHeight").toInt(), decoded.rows) << c.file;
        }
        if (before.contains("IFD1:ThumbnailImage")) {
            // The written picture, small, the right way up.
            const auto bytes = morvanta::test::runExiftool(
                                   {"-b", "-ThumbnailImage", QString::fromStdString(path.string())})
                                   .output;
            const cv::Mat small =
                cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
            ASSERT_FALSE(small.empty()) << c.file;
            EXPECT_GT(small.cols, small.rows) << c.file;
            cv::Mat expected;
            cv::resize(decoded, expected, small.size(), 0, 0, cv::INTER_AREA);
            expected.convertTo(expected, CV_8UC3, decoded.depth() == CV_16U ? 1.0 / 257 : 1.0);
            EXPECT_LE(cv::norm(small, expected, cv::NORM_L1) / double(small.total() * 3), 8.0)
                << c.file;
        }
        fs::remove(path);
    }
}

// A TIFF whose directory holds, before its XMP, a second XMP field of a type no reader knows:
// the note is written where every reader, the program's own included, finds it.
TEST_F(Apply, AnXmpFieldOfAnUnknownTypeIsNotCopied) {
    const fs::path path = photo("typed.tif", CV_16UC3);
    // The camera model's entry (272) comes before the XMP (700) and becomes a foreign one.
    ASSERT_TRUE(morvanta::test::rewriteTiffEntry(path, 272, 700, 99));
    ASSERT_TRUE(morvanta::test::exiftoolTags(path).contains("ExifTool:Warning"));
    std::string error;
    ASSERT_TRUE(
        commands::writeAppliedImage(applied(path, 16), morvanta::test::testIccProfiles(), error))
        << error;
    const QJsonObject after = morvanta::test::exiftoolTags(path);
    EXPECT_FALSE(after.contains("ExifTool:Warning"))
        << after.value("ExifTool:Warning").toString().toStdString();
    EXPECT_EQ(after.value("XMP-morvanta:FilmProfile").toString(), "Demo Negative");
    EXPECT_EQ(after.value("XMP-dc:Title").toString(), "Frame 12");
    ImageMetadata metadata;
    ASSERT_TRUE(readImageMetadata(path.string(), metadata));
    const auto note = metadata.xmp.findKey(Exiv2::XmpKey("Xmp.morvanta.FilmProfile"));
    ASSERT_NE(note, metadata.xmp.end());
    EXPECT_EQ(note->toString(), "Demo Negative");
    EXPECT_NE(metadata.xmp.findKey(Exiv2::XmpKey("Xmp.dc.title")), metadata.xmp.end());
}

TEST_F(Apply, ARawOriginalIsNeverTouched) {
    // The metadata reader goes by content, so a tagged TIFF stands in for a raw file.
    const fs::path raw = m_folder / "DSC_0001.NEF";
    fs::rename(photo("raw.tif", CV_16UC3), raw);
    const auto rawBytes = morvanta::test::readBytes(raw);
    std::string error;
    ASSERT_TRUE(
        commands::writeAppliedImage(applied(raw, 16), morvanta::test::testIccProfiles(), error))
        << error;
    EXPECT_EQ(morvanta::test::readBytes(raw), rawBytes);
    const fs::path jpeg = m_folder / "DSC_0001.jpg";
    ASSERT_TRUE(fs::exists(jpeg));
    const QJsonObject tags = morvanta::test::exiftoolTags(jpeg);
    EXPECT_EQ(tags.value("File:FileType").toString(), "JPEG");
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "Testcam");
    EXPECT_EQ(tags.value("IFD0:Orientation").toInt(), 1);
    EXPECT_EQ(tags.value("XMP-morvanta:FilmProfile").toString(), "Demo Negative");
    EXPECT_FALSE(morvanta::test::exiftoolIcc(jpeg).isEmpty());
}

TEST_F(Apply, AnUnknownSourceProfileWritesTheWorkingSpace) {
    const fs::path path = photo("photo.png", CV_8UC3);
    auto image = applied(path, 8);
    image.sourceProfile = "Nobody's RGB";
    std::string error;
    ASSERT_TRUE(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error))
        << error;
    EXPECT_LE(
        cv::norm(decodedAsFloat(path),
                 expectedPixels(rendered(), morvanta::test::testIccProfiles().workingProfile()),
                 cv::NORM_INF),
        1.0 / 255);
    // The file said Adobe RGB; its pixels are now in the working space, and so is its profile.
    const QByteArray icc = morvanta::test::exiftoolIcc(path);
    const auto working = morvanta::test::testIccProfiles().workingProfileBytes();
    EXPECT_EQ(icc, QByteArray(reinterpret_cast<const char*>(working.data()),
                              static_cast<qsizetype>(working.size())));
}

// The output panel's choice: the pixels go into that profile and the file names it; without one,
// or with a name this run does not know, the file keeps the source profile.
TEST_F(Apply, TheChosenOutputProfileIsWhatThePixelsAreInAndWhatTheFileEmbeds) {
    IccProfileManager& profiles = morvanta::test::testIccProfiles();
    const std::string wide = morvanta::test::registerEmbeddedProfile(
        m_folder, morvanta::test::rec2020Profile("Test Rec. 2020"));
    ASSERT_FALSE(wide.empty());
    const struct {
        const char* file;
        int type;
        bool tagged; // with Adobe RGB, else no profile at all
        int bitDepth;
        std::string output;
        std::string embedded; // the name of the profile the file must hold
        bool logged;          // the unknown name is reported
    } cases[] = {
        {"wide.tif", CV_16UC3, true, 16, wide, wide, false},
        {"wide.png", CV_8UC3, true, 8, wide, wide, false},
        {"same.png", CV_16UC3, true, 16, "", "Adobe RGB (1998)", false},
        {"unknown.tif", CV_16UC3, true, 16, "Nobody's RGB", "Adobe RGB (1998)", true},
        // Chosen, the working space is named even in a file that had no profile.
        {"plain.png", CV_8UC3, false, 8, "sRGB IEC61966-2.1", "sRGB IEC61966-2.1", false},
    };
    for (const auto& c : cases) {
        fs::path path = m_folder / c.file;
        if (c.tagged) {
            path = photo(c.file, c.type);
        } else {
            ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(48, 64, c.type, cv::Scalar::all(40))));
        }
        auto image = applied(path, c.bitDepth);
        image.sourceProfile = c.tagged ? "Adobe RGB (1998)" : "sRGB IEC61966-2.1";
        image.outputProfile = c.output;
        LogCapture capture;
        std::string error;
        ASSERT_TRUE(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error))
            << c.file << ": " << error;
        const std::string log = capture.take();
        EXPECT_EQ(countOf(log, "no output profile named: Nobody's RGB"), c.logged ? 1 : 0)
            << c.file << "\n"
            << log;

        const QByteArray icc = morvanta::test::exiftoolIcc(path);
        const auto expected = c.embedded == profiles.defaultProfileEntry().name
                                  ? profiles.workingProfileBytes()
                                  : profiles.profileBytes(c.embedded);
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(icc, QByteArray(reinterpret_cast<const char*>(expected.data()),
                                  static_cast<qsizetype>(expected.size())))
            << c.file;
        // In the file's own space it holds the render within a step of its encoding; a 16-bit
        // file, taken back to the working space through what it embeds, within an 8-bit step.
        const cv::Mat written = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(written.depth(), c.bitDepth == 16 ? CV_16U : CV_8U) << c.file;
        cmsHPROFILE embedded =
            cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
        ASSERT_NE(embedded, nullptr) << c.file;
        EXPECT_LE(
            cv::norm(decodedAsFloat(path), expectedPixels(rendered(), embedded), cv::NORM_INF),
            c.bitDepth == 16 ? 1.0 / 65535 : 1.0 / 255)
            << c.file;
        if (c.bitDepth == 16) {
            const cv::Mat back =
                morvanta::test::exactBgr(written, embedded, profiles.workingProfile());
            cv::Mat render;
            cv::cvtColor(rendered(), render, cv::COLOR_RGBA2BGR);
            EXPECT_LE(cv::norm(back, render, cv::NORM_INF), 1.0 / 255) << c.file;
        }
        cmsCloseProfile(embedded);
        fs::remove(path);
    }
}

// A full disk: the child may write only a few bytes per file, as a quota or a full volume allows.
TEST_F(Apply, AFullDiskLeavesTheOriginalByteIdentical) {
    const fs::path path = photo("photo.tif", CV_16UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 16);
    morvanta::test::testIccProfiles(); // loaded before the limit
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        _exit(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error) ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(morvanta::test::readBytes(path), original);
    EXPECT_EQ(filesInFolder(), 1u);
}

// A folder the user may not write to: permissions bind only an unprivileged user, so the write
// runs as one.
TEST_F(Apply, AReadOnlyFolderLeavesTheOriginalByteIdentical) {
    const fs::path path = photo("photo.png", CV_8UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 8);
    morvanta::test::testIccProfiles();
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
            _exit(2);
        }
        std::string error;
        _exit(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error) ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(morvanta::test::readBytes(path), original);
    EXPECT_EQ(filesInFolder(), 1u);
}

// In a mount namespace of this process alone, `folder` becomes an empty tmpfs of 256 KiB; false
// where the system allows no such namespace.
bool ownTmpfsAt(const fs::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Unprivileged: a user namespace of its own maps this user to its root.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0;
}

// What the disk says when Apply's write is refused reaches the user, and the file is as it was:
// a full disk and a read-only one (a small tmpfs over the folder, in a child of its own mount
// namespace), and a folder the user may not write to (as an unprivileged user).
TEST_F(Apply, AWriteTheDiskRefusesSaysWhyAndKeepsTheFile) {
    const fs::path path = photo("photo.tif", CV_16UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 16);
    morvanta::test::testIccProfiles(); // loaded before the disk changes
    enum class Disk { full, readOnly, notWritable };
    const struct {
        const char* name;
        Disk disk;
        const char* cause;
    } cases[] = {
        {"a full disk", Disk::full, "there is no space left on the disk"},
        {"a read-only disk", Disk::readOnly, "the disk is read-only"},
        {"a folder the user may not write to", Disk::notWritable,
         "there is no permission to write in its folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        if (c.disk == Disk::notWritable) {
            fs::permissions(
                m_folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            if (c.disk == Disk::notWritable) {
                const passwd* nobody = getpwnam("nobody");
                if (::geteuid() == 0 &&
                    (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) {
                    _exit(2);
                }
            } else {
                if (!ownTmpfsAt(m_folder)) {
                    _exit(77);
                }
                morvanta::test::writeBytes(path, original);
                if (c.disk == Disk::full) {
                    // Whatever room is left goes to another file.
                    std::ofstream filler(m_folder / "filler", std::ios::binary);
                    const std::string block(4096, 'x');
                    while (filler.write(block.data(), block.size())) {
                    }
                } else if (::mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                                   nullptr) != 0) {
                    _exit(2);
                }
            }
            std::string error;
            const bool written =
                commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error);
            bool temporaryLeft = false;
            for (const auto& entry : fs::directory_iterator(m_folder)) {
                const fs::path name = entry.path().filename();
                temporaryLeft = temporaryLeft || (name != "photo.tif" && name != "filler");
            }
            const bool intact = morvanta::test::readBytes(path) == original && !temporaryLeft;
            (void)!::write(report[1], error.data(), error.size());
            _exit(written ? 3 : intact ? 0 : 4);
        }
        ::close(report[1]);
        std::string error;
        char buffer[512];
        for (ssize_t got = 0; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
            error.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) {
            GTEST_SKIP() << "no mount namespace can be made here";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: written, 4: the file or its folder changed";
        EXPECT_EQ(error, "The file could not be written: " + std::string(c.cause) +
                             ". It was left as it is: " + path.string());
        EXPECT_EQ(morvanta::test::readBytes(path), original);
        EXPECT_EQ(filesInFolder(), 1u);
    }
}

// Killed at random moments: every time the file is the original or the complete new image.
TEST_F(Apply, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 8);
    morvanta::test::testIccProfiles();
    std::string error;
    ASSERT_TRUE(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error))
        << error;
    const auto complete = morvanta::test::readBytes(path);
    ASSERT_NE(complete, original);

    // How long one write takes here, so the kills spread over all of it.
    const auto start = std::chrono::steady_clock::now();
    morvanta::test::writeBytes(path, original);
    ASSERT_TRUE(commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), error));
    long span = std::min<long>(40'000, std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());

    std::mt19937 random(1234);
    int sawOld = 0;
    int sawNew = 0;
    for (int run = 0; run < 400 && (run < 50 || sawOld == 0 || sawNew == 0); ++run) {
        // A loaded machine writes slower than it did when measured: while no kill has come
        // after the rename, the kills spread over twice the time every ten runs.
        if (sawNew == 0 && run > 0 && run % 10 == 0) {
            span = std::min<long>(span * 2, 2'000'000);
        }
        morvanta::test::writeBytes(path, original);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string childError;
            commands::writeAppliedImage(image, morvanta::test::testIccProfiles(), childError);
            _exit(0);
        }
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span * 2)(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const auto now = morvanta::test::readBytes(path);
        ASSERT_TRUE(now == original || now == complete) << "a partial file after run " << run;
        (now == original ? sawOld : sawNew)++;
        // A killed write may leave its temporary beside the file; it never replaces the file.
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            if (entry.path() != path) {
                fs::remove(entry.path());
            }
        }
    }
    // Kills fell before and after the rename.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

class ApplyCommand : public Apply {
public:
    void SetUp() override {
        Apply::SetUp();
        host.window = &window;
        window.show();
    }

    // An open image whose working source is loaded.
    static void open(TestHost& host, const fs::path& path) {
        commands::ApplyInput input;
        input.path = path.string();
        input.bitDepth = 16;
        input.settings.source.name = "Adobe RGB (1998)";
        input.settings.state.enabled = false; // the look switched off on screen
        cv::Mat source;
        cv::cvtColor(rendered(), source, cv::COLOR_RGBA2BGR);
        source.convertTo(input.workingSource, CV_16UC3, 65535.0);
        if (const auto status = morvanta::utils::file_status(path.string())) {
            input.opened = status->identity;
        }
        host.input = input;
        host.open = true;
    }

    TestHost host;
    QWidget window;
};

TEST_F(ApplyCommand, WritesThenClosesAndKeepsTheLastState) {
    const fs::path path = photo("scan.tif", CV_16UC3);
    open(host, path);
    host.render = [](const cv::Mat& rgba, const morvanta::State&) {
        cv::Mat look;
        cv::multiply(rgba, cv::Scalar(0.5, 0.5, 0.5, 1.0), look);
        return look;
    };
    LogCapture capture;
    commands::applyAndReturn(host);
    const std::string log = capture.take();
    EXPECT_EQ(host.notifications, std::vector<std::string>{"Applying edits…"});
    ASSERT_EQ(host.rendered.size(), 1u);
    EXPECT_TRUE(host.rendered[0].enabled);
    ASSERT_EQ(host.lastStates.size(), 1u);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(countOf(log, "Save complete: " + path.string()), 1) << log;
    EXPECT_EQ(cv::imread(path.string(), cv::IMREAD_UNCHANGED).depth(), CV_16U);
}

TEST_F(ApplyCommand, AFailureKeepsTheFileAndTheWindowAndSaysWhy) {
    std::optional<morvanta::test::NoRoomForATemporary> full;
    const struct {
        const char* name;
        std::function<void(TestHost&, const fs::path&)> set;
        const char* logged;
    } cases[] = {
        {"nothing open", [](TestHost& h, const fs::path&) { h.open = false; },
         "applyPluginEdits: no valid edit context"},
        {"not loaded yet",
         [](TestHost& h, const fs::path& p) {
             open(h, p);
             h.input->workingSource = cv::Mat();
         },
         "applyPluginEdits: cropped source is empty"},
        {"the engine fails",
         [](TestHost& h, const fs::path& p) {
             open(h, p);
             h.render = [](const cv::Mat&, const morvanta::State&) -> cv::Mat {
                 throw std::runtime_error("out of device memory");
             };
         },
         "applyPluginEdits: film process failed: out of device memory"},
        {"the engine renders nothing",
         [](TestHost& h, const fs::path& p) {
             open(h, p);
             h.render = [](const cv::Mat&, const morvanta::State&) { return cv::Mat(); };
         },
         "applyPluginEdits: ICC transform back to source failed"},
        {"the file cannot be written",
         [&full](TestHost& h, const fs::path& p) {
             open(h, p);
             // Once rendered, no temporary can be opened beside the file.
             h.render = [&full, p](const cv::Mat& rgba, const morvanta::State&) {
                 full.emplace(p);
                 return rgba.clone();
             };
         },
         "applyPluginEdits: save_image failed:"},
    };
    for (const auto& c : cases) {
        const fs::path path = photo("photo.jpg", CV_8UC3);
        const auto original = morvanta::test::readBytes(path);
        TestHost host;
        host.window = &window;
        window.show();
        c.set(host, path);
        LogCapture capture;
        commands::applyAndReturn(host);
        full.reset();
        const std::string log = capture.take();
        EXPECT_EQ(countOf(log, c.logged), 1) << c.name << "\n" << log;
        EXPECT_EQ(countOf(log, "Save complete"), 0) << c.name;
        EXPECT_EQ(morvanta::test::readBytes(path), original) << c.name;
        EXPECT_TRUE(window.isVisible()) << c.name;
        ASSERT_EQ(host.errors.size(), 1u) << c.name;
        EXPECT_EQ(host.errors[0].rfind("The image was not saved.", 0), 0u) << host.errors[0];
        EXPECT_TRUE(host.lastStates.empty()) << c.name;
        EXPECT_EQ(filesInFolder(), 1u) << c.name;
        fs::remove(path);
    }
}

// What Apply finds on the disk when it comes: each case changes the file after it was opened.
TEST_F(ApplyCommand, AFileChangedSinceItWasOpenedIsReplacedOnlyWhenTheUserSaysSo) {
    // Another picture renamed over it, as an editor or a sync tool leaves one.
    const auto replaced = [this](const fs::path& path) {
        fs::rename(photo("other.jpg", CV_8UC3), path);
    };
    // The same file rewritten: same name, same inode, other bytes.
    const auto rewritten = [](const fs::path& path) {
        auto bytes = morvanta::test::readBytes(path);
        bytes[bytes.size() / 2] ^= 0xFF;
        morvanta::test::writeBytes(path, bytes);
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool replace; // the user's answer
    } cases[] = {
        {"replaced, kept", replaced, false},
        {"replaced, replaced", replaced, true},
        {"rewritten, kept", rewritten, false},
    };
    for (const auto& c : cases) {
        const fs::path path = photo("photo.jpg", CV_8UC3);
        TestHost host;
        host.window = &window;
        window.show();
        open(host, path);
        c.change(path);
        const auto changed = morvanta::test::readBytes(path);
        host.confirmAnswer = c.replace;
        LogCapture capture;
        commands::applyAndReturn(host);
        const std::string log = capture.take();
        ASSERT_EQ(host.confirmations.size(), 1u) << c.name;
        EXPECT_NE(host.confirmations[0].find("changed on disk after it was opened"),
                  std::string::npos)
            << host.confirmations[0];
        EXPECT_NE(host.confirmations[0].find(path.string()), std::string::npos) << c.name;
        EXPECT_TRUE(host.errors.empty()) << c.name;
        if (c.replace) {
            EXPECT_NE(morvanta::test::readBytes(path), changed) << c.name;
            EXPECT_EQ(cv::imread(path.string()).size(), cv::Size(64, 48)) << c.name;
            EXPECT_FALSE(window.isVisible()) << c.name;
            EXPECT_EQ(countOf(log, "Save complete"), 1) << c.name;
        } else {
            EXPECT_EQ(morvanta::test::readBytes(path), changed) << c.name;
            EXPECT_TRUE(window.isVisible()) << c.name;
            EXPECT_TRUE(host.rendered.empty()) << c.name;
            EXPECT_EQ(host.notifications.back(),
                      "The image was not saved; the file was left as it is.")
                << c.name;
            EXPECT_EQ(countOf(log, "Save complete"), 0) << c.name;
        }
        EXPECT_EQ(filesInFolder(), 1u) << c.name;
        fs::remove(path);
    }
}

TEST_F(ApplyCommand, AFileThatChangesDuringTheRenderIsNotReplaced) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    open(host, path);
    std::vector<unsigned char> other; // what another program put there meanwhile
    host.render = [&](const cv::Mat& rgba, const morvanta::State&) {
        fs::rename(photo("other.jpg", CV_8UC3), path);
        other = morvanta::test::readBytes(path);
        return rgba.clone();
    };
    commands::applyAndReturn(host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("changed on disk while the edit was applied"), std::string::npos)
        << host.errors[0];
    EXPECT_TRUE(host.confirmations.empty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(host.lastStates.empty());
    EXPECT_EQ(morvanta::test::readBytes(path), other);
    EXPECT_EQ(filesInFolder(), 1u);
}

// A deleted original cannot give its metadata and profile, and the user removed it: nothing is
// written, and nothing is asked.
TEST_F(ApplyCommand, ADeletedOrMovedFileIsNotWrittenAgain) {
    for (const bool moved : {false, true}) {
        const fs::path path = photo("photo.jpg", CV_8UC3);
        const auto original = morvanta::test::readBytes(path);
        TestHost host;
        host.window = &window;
        window.show();
        open(host, path);
        const fs::path away = m_folder / "elsewhere.jpg";
        if (moved) {
            fs::rename(path, away);
        } else {
            fs::remove(path);
        }
        commands::applyAndReturn(host);
        EXPECT_FALSE(fs::exists(path)) << moved;
        EXPECT_TRUE(host.confirmations.empty()) << moved;
        EXPECT_TRUE(host.rendered.empty()) << moved;
        ASSERT_EQ(host.errors.size(), 1u) << moved;
        EXPECT_EQ(host.errors[0], "The image was not saved. The file was deleted or moved after it "
                                  "was opened, so nothing was written: " +
                                      path.string());
        EXPECT_TRUE(window.isVisible());
        if (moved) {
            EXPECT_EQ(morvanta::test::readBytes(away), original);
            fs::remove(away);
        }
        EXPECT_EQ(filesInFolder(), 0u) << moved;
    }
}

// A photo opened through a symbolic link: the file it names gets the edit, the link stays.
TEST_F(ApplyCommand, ALinkedPhotoHasItsTargetReplacedAndStaysALink) {
    const fs::path pictures = m_folder / "pictures";
    fs::create_directories(pictures);
    const struct {
        const char* link;
        const char* target;
        const char* written; // in the target's folder
        const char* source;
        int type;
    } cases[] = {
        {"photo.jpg", "real.jpg", "real.jpg", "source.jpg", CV_8UC3},
        // A raw file keeps its bytes whatever name leads to it; the JPEG goes beside it. (The
        // metadata reader goes by content, so a tagged TIFF stands in for a raw file.)
        {"photo2.jpg", "DSC_0001.NEF", "DSC_0001.jpg", "source.tif", CV_16UC3},
    };
    for (const auto& c : cases) {
        const fs::path target = pictures / c.target;
        fs::rename(photo(c.source, c.type), target);
        const auto original = morvanta::test::readBytes(target);
        const fs::path link = m_folder / c.link;
        fs::create_symlink(fs::path("pictures") / c.target, link);
        TestHost host;
        host.window = &window;
        window.show();
        open(host, link);
        commands::applyAndReturn(host);
        EXPECT_TRUE(host.errors.empty()) << c.link;
        ASSERT_TRUE(fs::is_symlink(link)) << c.link;
        EXPECT_EQ(fs::read_symlink(link), fs::path("pictures") / c.target);
        const fs::path written = pictures / c.written;
        EXPECT_EQ(cv::imread(written.string()).size(), cv::Size(64, 48)) << c.link;
        if (written != target) {
            EXPECT_EQ(morvanta::test::readBytes(target), original) << c.link;
        } else {
            EXPECT_NE(morvanta::test::readBytes(target), original) << c.link;
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator{}), 3)
        << "a temporary was left";
}

TEST_F(ApplyCommand, APhotoWithAnotherNameIsReplacedOnlyWhenTheUserSaysSo) {
    for (const bool replace : {false, true}) {
        const fs::path path = photo("photo.jpg", CV_8UC3);
        const fs::path second = m_folder / "second name.jpg";
        fs::create_hard_link(path, second);
        const auto original = morvanta::test::readBytes(path);
        TestHost host;
        host.window = &window;
        window.show();
        open(host, path);
        host.confirmAnswer = replace;
        commands::applyAndReturn(host);
        ASSERT_EQ(host.confirmations.size(), 1u) << replace;
        EXPECT_NE(host.confirmations[0].find("1 other name (hard links)"), std::string::npos)
            << host.confirmations[0];
        EXPECT_NE(host.confirmations[0].find("the other keeps the unedited picture"),
                  std::string::npos)
            << host.confirmations[0];
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(morvanta::test::readBytes(second), original) << replace;
        EXPECT_EQ(morvanta::test::readBytes(path) == original, !replace) << replace;
        EXPECT_EQ(window.isVisible(), !replace);
        fs::remove(path);
        fs::remove(second);
    }
}

// In a folder others may write to, anyone can put a link where a temporary would go.
TEST_F(ApplyCommand, LinksPlantedAtTemporaryNamesAreNeverFollowed) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    const fs::path victim = m_folder / "victim.txt";
    morvanta::test::writeBytes(victim, {'k', 'e', 'e', 'p'});
    std::vector<fs::path> planted;
    for (const pid_t pid : {getpid(), getpid() + 1, getppid()}) {
        planted.push_back(m_folder / ("photo.jpg.tmp-" + std::to_string(pid)));
        fs::create_symlink(victim, planted.back());
    }
    const auto original = morvanta::test::readBytes(path);
    open(host, path);
    commands::applyAndReturn(host);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_NE(morvanta::test::readBytes(path), original);
    EXPECT_EQ(morvanta::test::readBytes(victim), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    for (const fs::path& link : planted) {
        EXPECT_EQ(fs::read_symlink(link), victim);
    }
    EXPECT_EQ(filesInFolder(), 2u + planted.size());
}

// Root may write anything, so the refusal goes by the owner's write bit as a user sees it.
TEST_F(ApplyCommand, AReadOnlyPhotoIsRefusedAndAWrittenOneKeepsItsModeAndOwner) {
    const fs::path path = photo("photo.png", CV_8UC3);
    const auto original = morvanta::test::readBytes(path);
    fs::permissions(path, fs::perms(0444));
    open(host, path);
    commands::applyAndReturn(host);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "The image was not saved. The file is read-only, so it was left as "
                              "it is: " +
                                  path.string() + ". Allow writing to it to apply the edit.");
    EXPECT_EQ(morvanta::test::readBytes(path), original);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444));
    EXPECT_TRUE(host.rendered.empty());
    EXPECT_TRUE(window.isVisible());

    fs::permissions(path, fs::perms(0640));
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Only a privileged test can give the file away; the mode is checked in any case.
    const bool givenAway = chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    TestHost writer;
    writer.window = &window;
    open(writer, path);
    commands::applyAndReturn(writer);
    EXPECT_TRUE(writer.errors.empty());
    EXPECT_NE(morvanta::test::readBytes(path), original);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    if (givenAway) {
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, nobody->pw_uid);
        EXPECT_EQ(info.st_gid, nobody->pw_gid);
    }
}

// A power cut after Apply said "saved" must find the new image: its bytes reach the disk before
// the rename gives them the name, and the folder holding the rename before Apply ends.
TEST_F(ApplyCommand, TheImageReachesTheDiskBeforeItsNameAndTheNameBeforeSuccess) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    open(host, path);
    std::vector<Sync> syncs;
    {
        const RecordSyncs recording(syncs, path);
        commands::applyAndReturn(host);
    }
    ASSERT_TRUE(host.errors.empty());
    const auto file = std::find_if(syncs.begin(), syncs.end(), [&](const Sync& sync) {
        return sync.path.rfind(path.string() + ".tmp-", 0) == 0;
    });
    ASSERT_NE(file, syncs.end()) << "the temporary was not synced before its rename";
    const auto folder = std::find_if(file, syncs.end(), [&](const Sync& sync) {
        return sync.path == m_folder.string() && sync.targetInode == file->inode;
    });
    EXPECT_NE(folder, syncs.end()) << "the folder was not synced after the rename";
}

// Read back through the profile it embeds, the written file holds the render, whatever profile
// the original was tagged with.
TEST_F(ApplyCommand, TheEmbeddedProfileDescribesThePixelsWritten) {
    const struct {
        const char* file;
        int type;
        bool tagged; // with Adobe RGB, else no profile at all
        const char* source;
        int bitDepth;
        double tolerance; // a step of the encoding
        bool embeds;
    } cases[] = {
        {"scan.tif", CV_16UC3, true, "ProPhoto RGB", 16, 1.0 / 65535, true},
        {"scan.png", CV_16UC3, true, "Display P3", 16, 1.0 / 65535, true},
        {"photo.png", CV_8UC3, true, "Nobody's RGB", 8, 1.0 / 255, true},
        {"photo.tif", CV_8UC3, true, "Adobe RGB (1998)", 8, 1.0 / 255, true},
        // An untagged file reads as the working space and is written in it, untagged.
        {"plain.png", CV_8UC3, false, "sRGB IEC61966-2.1", 8, 1.0 / 255, false},
        {"other.png", CV_8UC3, false, "ProPhoto RGB", 8, 1.0 / 255, true},
    };
    for (const auto& c : cases) {
        fs::path path = photo(c.file, c.type);
        if (!c.tagged) {
            path = m_folder / ("untagged-" + std::string(c.file));
            cv::Mat pixels(48, 64, c.type, cv::Scalar::all(40));
            ASSERT_TRUE(cv::imwrite(path.string(), pixels));
        }
        TestHost host;
        host.window = &window;
        window.show();
        open(host, path);
        host.input->settings.source.name = c.source;
        host.input->bitDepth = c.bitDepth;
        cv::Mat look;
        host.render = [&look](const cv::Mat& rgba, const morvanta::State&) {
            look = rgba.clone();
            return look;
        };
        commands::applyAndReturn(host);
        ASSERT_TRUE(host.errors.empty()) << c.file << ": " << host.errors[0];
        const QByteArray icc = morvanta::test::exiftoolIcc(path);
        ASSERT_EQ(!icc.isEmpty(), c.embeds) << c.file;
        cmsHPROFILE embedded =
            c.embeds
                ? cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()))
                : cmsCreate_sRGBProfile();
        ASSERT_NE(embedded, nullptr) << c.file;
        const cv::Mat written = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(written.depth(), c.bitDepth == 16 ? CV_16U : CV_8U) << c.file;
        // Compared in the file's space: what the render is in the profile the file names, as
        // far as the file holds it.
        const cv::Mat expected = cv::min(cv::max(expectedPixels(look, embedded), 0.0), 1.0);
        EXPECT_LE(cv::norm(decodedAsFloat(path), expected, cv::NORM_INF), c.tolerance)
            << c.file << " as " << c.source;
        cmsCloseProfile(embedded);
    }
}

TEST_F(ApplyCommand, ASecondApplyWhileOneRunsIsIgnored) {
    open(host, photo("photo.png", CV_8UC3));
    // The toast turns the event loop, where another Apply could arrive.
    host.onNotification = [this] { commands::applyAndReturn(host); };
    commands::applyAndReturn(host);
    EXPECT_EQ(host.rendered.size(), 1u);
    EXPECT_EQ(host.notifications.size(), 1u);
}

TEST_F(ApplyCommand, CancelClosesWithoutWriting) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    const auto original = morvanta::test::readBytes(path);
    open(host, path);
    commands::cancelAndReturn(host);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(host.rendered.empty());
    EXPECT_TRUE(host.lastStates.empty());
    EXPECT_EQ(morvanta::test::readBytes(path), original);

    host.window = nullptr;
    LogCapture capture;
    commands::cancelAndReturn(host);
    EXPECT_EQ(countOf(capture.take(),
                      "*ERROR* [UI] ApplyPluginEdits/CancelPluginEdits: plugin widget is null"),
              1);
}

} // namespace

// Every fsync of the test program passes here, and on to the system.
extern "C" int fsync(int fd) {
    {
        const std::lock_guard lock(syncsLock);
        if (recordedSyncs) {
            char name[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t length = readlink(link.c_str(), name, sizeof name - 1);
            struct stat self {};
            struct stat target {};
            fstat(fd, &self);
            stat(syncTarget.c_str(), &target);
            recordedSyncs->push_back(
                {std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0), self.st_ino,
                 target.st_ino});
        }
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}
