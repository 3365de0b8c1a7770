// Apply and Cancel on real files made here: what is written, what is kept, and that a failure or
// a kill at any moment leaves the original or the complete new image, never a part.
#include "app/commands/plugin_commands.h"

#include "pipeline/icc_profile_manager.h"
#include "tests/app/commands/test_host.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/log_capture.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using morvanta::test::countOf;
using morvanta::test::LogCapture;
using morvanta::test::TestHost;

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
        cmsCreateTransform(IccProfileManager::instance().workingProfile(), TYPE_RGBA_FLT, profile,
                           TYPE_RGBA_FLT, INTENT_PERCEPTUAL, 0);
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

    // A photograph as a camera leaves it: tagged, with the Adobe RGB profile.
    fs::path photo(const std::string& name, int type) const {
        const fs::path path = m_folder / name;
        cv::Mat pixels(48, 64, type);
        cv::randu(pixels, cv::Scalar::all(0),
                  cv::Scalar::all(CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255));
        EXPECT_TRUE(cv::imwrite(path.string(), pixels));
        EXPECT_TRUE(morvanta::test::tagLikeACamera(path));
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
    const struct {
        const char* file;
        int type;
        int bitDepth;
        int decodedDepth;
        double tolerance; // of the encoding
    } cases[] = {
        {"scan.tif", CV_16UC3, 16, CV_16U, 2.0 / 65535},
        {"scan.png", CV_16UC3, 16, CV_16U, 2.0 / 65535},
        {"photo.jpg", CV_8UC3, 8, CV_8U, 0.04}, // chroma subsampled
    };
    cmsHPROFILE adobe = IccProfileManager::instance().findProfile("Adobe RGB (1998)");
    ASSERT_NE(adobe, nullptr);
    for (const auto& c : cases) {
        const fs::path path = photo(c.file, c.type);
        const QJsonObject before = morvanta::test::exiftoolTags(path);
        const QByteArray iccBefore = morvanta::test::exiftoolIcc(path);
        std::string error;
        ASSERT_TRUE(commands::writeAppliedImage(applied(path, c.bitDepth), error)) << error;

        const cv::Mat written = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(written.depth(), c.decodedDepth) << c.file;
        EXPECT_LE(cv::norm(decodedAsFloat(path), expectedPixels(rendered(), adobe), cv::NORM_INF),
                  c.tolerance)
            << c.file;
        const QJsonObject after = morvanta::test::exiftoolTags(path);
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1) << c.file;
        EXPECT_EQ(after.value("XMP-morvanta:FilmProfile").toString(), "Demo Negative") << c.file;
        EXPECT_EQ(after.value("XMP-morvanta:PrintProfile").toString(), "Demo Paper") << c.file;
        EXPECT_EQ(after.value("IFD0:Software").toString(), "Morvanta Zoravuzaz 3.0.0") << c.file;
        EXPECT_EQ(morvanta::test::exiftoolIcc(path), iccBefore) << c.file;
        EXPECT_EQ(morvanta::test::metadataDifferences(before, after), std::vector<std::string>{})
            << c.file;
        EXPECT_EQ(filesInFolder(), 1u) << c.file << ": a temporary was left";
        fs::remove(path);
    }
}

TEST_F(Apply, ARawOriginalIsNeverTouched) {
    // The metadata reader goes by content, so a tagged TIFF stands in for a raw file.
    const fs::path raw = m_folder / "DSC_0001.NEF";
    fs::rename(photo("raw.tif", CV_16UC3), raw);
    const auto rawBytes = morvanta::test::readBytes(raw);
    std::string error;
    ASSERT_TRUE(commands::writeAppliedImage(applied(raw, 16), error)) << error;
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
    ASSERT_TRUE(commands::writeAppliedImage(image, error)) << error;
    EXPECT_LE(cv::norm(decodedAsFloat(path),
                       expectedPixels(rendered(), IccProfileManager::instance().workingProfile()),
                       cv::NORM_INF),
              1.0 / 255);
    // The file said Adobe RGB; its pixels are now in the working space, and so is its profile.
    const QByteArray icc = morvanta::test::exiftoolIcc(path);
    const auto working = IccProfileManager::instance().workingProfileBytes();
    EXPECT_EQ(icc, QByteArray(reinterpret_cast<const char*>(working.data()),
                              static_cast<qsizetype>(working.size())));
}

// A full disk: the child may write only a few bytes per file, as a quota or a full volume allows.
TEST_F(Apply, AFullDiskLeavesTheOriginalByteIdentical) {
    const fs::path path = photo("photo.tif", CV_16UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 16);
    IccProfileManager::instance(); // loaded before the limit
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        _exit(commands::writeAppliedImage(image, error) ? 0 : 3);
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
    IccProfileManager::instance();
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
        _exit(commands::writeAppliedImage(image, error) ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(morvanta::test::readBytes(path), original);
    EXPECT_EQ(filesInFolder(), 1u);
}

// Killed at random moments: every time the file is the original or the complete new image.
TEST_F(Apply, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
    const fs::path path = photo("photo.jpg", CV_8UC3);
    const auto original = morvanta::test::readBytes(path);
    const auto image = applied(path, 8);
    IccProfileManager::instance();
    std::string error;
    ASSERT_TRUE(commands::writeAppliedImage(image, error)) << error;
    const auto complete = morvanta::test::readBytes(path);
    ASSERT_NE(complete, original);

    // How long one write takes here, so the kills spread over all of it.
    const auto start = std::chrono::steady_clock::now();
    morvanta::test::writeBytes(path, original);
    ASSERT_TRUE(commands::writeAppliedImage(image, error));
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
            commands::writeAppliedImage(image, childError);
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
         [](TestHost& h, const fs::path& p) {
             open(h, p);
             // A folder takes the temporary's place, as a full or read-only volume would refuse it.
             fs::create_directories(p.string() + ".tmp-" + std::to_string(getpid()));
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
        const std::string log = capture.take();
        EXPECT_EQ(countOf(log, c.logged), 1) << c.name << "\n" << log;
        EXPECT_EQ(countOf(log, "Save complete"), 0) << c.name;
        EXPECT_EQ(morvanta::test::readBytes(path), original) << c.name;
        EXPECT_TRUE(window.isVisible()) << c.name;
        ASSERT_EQ(host.errors.size(), 1u) << c.name;
        EXPECT_EQ(host.errors[0].rfind("The image was not saved.", 0), 0u) << host.errors[0];
        EXPECT_TRUE(host.lastStates.empty()) << c.name;
        fs::remove_all(path.string() + ".tmp-" + std::to_string(getpid()));
        fs::remove(path);
    }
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
