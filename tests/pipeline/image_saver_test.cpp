// Writing renders to files: depth and quality by format, and that every failure leaves what
// was on disk byte for byte.
#include "pipeline/image_saver.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/image_fixtures.h"
#include "tests/pipeline/log_capture.h"
#include "tests/support/no_room_for_a_temporary.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvanta::test::LogCapture;

// Float RGBA with values below 0 and above 1 in the red channel.
cv::Mat render(int width = 48, int height = 32, float shift = 0.0f) {
    cv::Mat rgba(height, width, CV_32FC4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float t = static_cast<float>(x) / static_cast<float>(width - 1);
            // Red runs from -0.2 at the left edge to 1.2 at the right, green from 0 to 1. Blue is
            // constant, 0.3 without a shift and 0.8 with 0.5, so two shifts give different files.
            // The width must be at least 2, as t divides by width - 1.
            rgba.at<cv::Vec4f>(y, x) =
                cv::Vec4f(t * 1.4f - 0.2f, t, std::fmod(0.3f + shift, 1.0f), 0.5f);
        }
    }
    return rgba;
}

// Adds to the image folder fixture a way to run code in a separate process, for changes of user or
// limits that must not stick to the test run, and a check for leftover temporaries.
class Saving : public morvanta::test::ImageFolder {
protected:
    // Runs `body` in a child process and returns its exit code.
    static int inChild(const std::function<int()>& body) {
        const pid_t child = fork();
        if (child == 0) {
            // _exit skips the exit handlers and buffer flushes that the child inherited from the
            // test program, so nothing is reported or cleaned up twice.
            _exit(body());
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which no exit code can equal, so a crash is not
        // taken for a result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Looks only at the top level of the folder, and matches any name with ".tmp-" in it,
    // whichever save made it.
    bool noTemporaryLeft() const {
        for (const auto& entry : fs::directory_iterator(m_root)) {
            if (entry.path().string().find(".tmp-") != std::string::npos) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(Saving, DepthFollowsTheRequestWhereTheFormatHoldsIt) {
    // The JPEG row asks for 16 bits and expects 8, the depth that format holds. The upper-case TIF
    // row shows that the extension's case does not matter.
    const struct {
        const char* name;
        int depth;
        int type;
    } rows[] = {
        {"photo.TIF", 16, CV_16UC3}, {"photo.tiff", 16, CV_16UC3}, {"photo.tif", 8, CV_8UC3},
        {"photo.png", 16, CV_16UC3}, {"photo8.png", 8, CV_8UC3},   {"photo.jpg", 16, CV_8UC3},
    };
    const cv::Mat image = render();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(save_image(image, at(row.name), 100, row.depth));
        const cv::Mat back = cv::imread(at(row.name), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), row.type);
        // Red leaves the range on both sides, so values past the end must be clamped: 1.2 has to
        // become 255 or 65535 and not wrap round to a small number.
        const double top = row.type == CV_16UC3 ? 65535.0 : 255.0;
        // Red is channel 2 in the file: clipped to 0 at the left and the maximum at the right.
        cv::Mat channels[3];
        cv::split(back, channels);
        double low = 0;
        double high = 0;
        cv::minMaxLoc(channels[2], &low, &high);
        EXPECT_EQ(low, 0.0);
        EXPECT_EQ(high, top);
    }
    EXPECT_TRUE(noTemporaryLeft());
}

TEST_F(Saving, LosslessFormatsKeepTheRoundedValues) {
    const cv::Mat image = render();
    ASSERT_TRUE(save_image(image, at("exact.png"), 100, 8));
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_RGBA2BGR);
    cv::Mat expected;
    // convertTo rounds and saturates, so red at 1.2 gives 306 and is stored as 255. A maximum norm
    // of 0 then means that no channel of any pixel is off by even one level.
    bgr.convertTo(expected, CV_8UC3, 255.0);
    EXPECT_EQ(cv::norm(cv::imread(at("exact.png"), cv::IMREAD_UNCHANGED), expected, cv::NORM_INF),
              0.0);
}

// The conversion goes in bands of rows: each row of a tall render is written as its own.
TEST_F(Saving, EveryRowOfATallRenderIsWrittenAtEitherDepth) {
    // Red grows by 7/1421 from one row to the next, about 1.26 levels at 8 bits, so a row that is
    // skipped, repeated or swapped changes the result even at the lower depth. The odd height
    // keeps bands of any even size from dividing it exactly.
    cv::Mat image(203, 7, CV_32FC4);
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const float v =
                static_cast<float>(y * image.cols + x) / static_cast<float>(image.total());
            image.at<cv::Vec4f>(y, x) = cv::Vec4f(v, 1.0f - v, v * 0.5f, 1.0f);
        }
    }
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const std::string path = at("tall" + std::to_string(depth) + ".png");
        ASSERT_TRUE(save_image(image, path, 100, depth));
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_RGBA2BGR);
        cv::Mat expected;
        bgr.convertTo(expected, depth == 16 ? CV_16UC3 : CV_8UC3, depth == 16 ? 65535.0 : 255.0);
        EXPECT_EQ(cv::norm(cv::imread(path, cv::IMREAD_UNCHANGED), expected, cv::NORM_INF), 0.0);
    }
}

TEST_F(Saving, JpegQualityIsPassedWhateverTheExtensionsCase) {
    const cv::Mat image = render(256, 256);
    ASSERT_TRUE(save_image(image, at("low.JPG"), 5, 8));
    ASSERT_TRUE(save_image(image, at("high.jpeg"), 100, 8));
    // If the quality were dropped for either spelling, that file would be written at a default
    // quality. The factor of two leaves room for differences between encoders while still telling
    // 5 from 100.
    EXPECT_LT(fs::file_size(at("low.JPG")) * 2, fs::file_size(at("high.jpeg")));
}

TEST_F(Saving, AFolderThatDoesNotExistIsMade) {
    // Neither "new" nor "sub" exists yet, so more than one level has to be created.
    EXPECT_TRUE(save_image(render(), at("new/sub/photo.png"), 100, 8));
    EXPECT_FALSE(cv::imread(at("new/sub/photo.png")).empty());
}

TEST_F(Saving, ARawOriginalIsLeftAndASiblingJpegWritten) {
    const std::string raw = writeBytes("IMG_1.CR2", "raw sensor data");
    // The call succeeds although the path it was given is not written: the pixels go to IMG_1.jpg,
    // at 8 bits despite the request for 16.
    ASSERT_TRUE(save_image(render(), raw, 90, 16));
    EXPECT_EQ(read(raw), "raw sensor data");
    const cv::Mat jpeg = cv::imread(at("IMG_1.jpg"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(jpeg.type(), CV_8UC3);
    EXPECT_EQ(jpeg.size(), cv::Size(48, 32));
}

TEST_F(Saving, FailuresLeaveTheOriginalByteIdentical) {
    const std::string original = read(write("keep.png", morvanta::test::bgrRamp(CV_8UC3)));
    // Each target holds the same original bytes, so one comparison serves all rows. Three rows
    // share keep.png, which works only because a failed save leaves it in place for the next. The
    // two bad names fail differently: an unknown extension makes OpenCV throw, while a missing one
    // ends in a failed write.
    const struct {
        const char* name;
        std::string path;
        cv::Mat image;
        const char* logged;
    } rows[] = {
        {"unknown extension", writeBytes("keep.xyz", original), render(),
         "save_image: OpenCV exception: "},
        {"no extension", writeBytes("keep", original), render(),
         "save_image: imwrite failed for: "},
        {"not float RGBA", at("keep.png"), cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)),
         "save_image: Input image is not CV_32FC4"},
        {"empty", at("keep.png"), cv::Mat(), "save_image: Cannot save an empty image: "},
        {"no temporary can be opened", at("keep.png"), render(),
         "save_image: imwrite failed for: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string target = row.path;
        LogCapture log;
        // The obstacle exists for its own row alone. It is built just before the save and removed
        // by reset before the folder is looked at again.
        std::optional<morvanta::test::NoRoomForATemporary> full;
        if (std::string(row.name) == "no temporary can be opened") {
            full.emplace(target);
        }
        EXPECT_FALSE(save_image(row.image, target, 100, 8));
        full.reset();
        EXPECT_NE(log.take().find(std::string("*ERROR* [Image Proc] ") + row.logged),
                  std::string::npos);
        EXPECT_EQ(read(target), original);
    }
    EXPECT_TRUE(noTemporaryLeft());
}

TEST_F(Saving, TheFinishingStepRewritesTheFileOrAbandonsTheSave) {
    const std::string path = write("keep.png", morvanta::test::bgrRamp(CV_8UC3));
    const std::string original = read(path);
    std::string seen;
    // A false from the step gives up the save as a whole: save_image returns false, the old bytes
    // stay and no temporary is left. The step is told the final path, not that of a temporary.
    EXPECT_FALSE(save_image(
        render(), path, 100, 8, [&](std::vector<uchar>& file, const std::string& target) {
            seen = target;
            // The step sees the whole new image before anything is written.
            EXPECT_EQ(cv::imdecode(file, cv::IMREAD_UNCHANGED).size(), cv::Size(48, 32));
            return false;
        }));
    EXPECT_EQ(read(path), original);
    EXPECT_EQ(seen, path);
    EXPECT_TRUE(noTemporaryLeft());

    const std::string rewritten = "what the step made of it";
    EXPECT_TRUE(
        save_image(render(), path, 100, 8, [&](std::vector<uchar>& file, const std::string&) {
            // The replacement is not an image at all, which shows that the buffer goes to disk
            // just as the step left it.
            file.assign(rewritten.begin(), rewritten.end());
            return true;
        }));
    EXPECT_EQ(read(path), rewritten);
}

TEST_F(Saving, AReadOnlyFolderOrAFullDiskLeavesTheOriginal) {
    const std::string path = write("keep.png", morvanta::test::bgrRamp(CV_8UC3));
    const std::string original = read(path);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The folder can be listed and entered, but no file can be created in it, so a temporary
    // beside the original is impossible.
    chmod(m_root.c_str(), 0555);
    // Permissions bind only an unprivileged user, so the write runs as one.
    EXPECT_EQ(inChild([&] {
                  // The group is changed first, because after setuid the process no longer has the
                  // right to do so. Becoming nobody takes root; exit code 2 tells a failed switch
                  // from 1, a save that went through when it should not have.
                  if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
                      return 2;
                  }
                  return save_image(render(), path, 100, 8) ? 1 : 0;
              }),
              0);
    // Write permission is needed again by the second half and by the removal of the folder.
    chmod(m_root.c_str(), 0755);
    EXPECT_EQ(read(path), original);

    // A file-size limit stands in for a full disk: the write stops part way.
    EXPECT_EQ(inChild([&] {
                  // By default SIGXFSZ would end the child at the limit. Ignored, it lets the
                  // write fail with an error, which is the path save_image has to handle.
                  signal(SIGXFSZ, SIG_IGN);
                  // 1024 bytes, far less than the 16-bit 256 by 256 image needs. The limit is set
                  // in the child, so the test's own files are not bound by it.
                  const rlimit limit{1024, 1024};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  return save_image(render(256, 256), path, 100, 16) ? 1 : 0;
              }),
              0);
    EXPECT_EQ(read(path), original);
    EXPECT_TRUE(noTemporaryLeft());
}

// The id of a process that has ended.
std::string endedProcess() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    // Waiting is what frees the id: a child that has ended but was not waited for still counts as
    // an existing process.
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

TEST_F(Saving, TemporariesOfEndedSavesAreRemovedAndNothingElse) {
    // Two ids, because the symbolic link further down needs a temporary's name of its own beside
    // the real leftovers.
    const std::string ended = endedProcess();
    const std::string linked = endedProcess();
    const std::string path = at("photo.png");
    // Near misses of the two accepted forms, which are the process id alone or the id, a dash and
    // 16 hexadecimal digits. One entry here has 16 characters but ends in g, another has just 15
    // digits; both must stay.
    const std::vector<std::string> kept = {
        "photo.png.tmp-" + std::to_string(getppid()), // its writer still runs
        "photo.png.tmp-0" + ended,                    // names the writer never makes
        "photo.png.tmp-" + ended + "x",
        "photo.png.tmp-" + ended + ".keep",
        "photo.png.tmp-" + ended + "-0123456789abcdeg",
        "photo.png.tmp-" + ended + "-0123456789abcde",
        "photo.png.tmp-",
        "photo.png.tmp--" + ended,
        "xphoto.png.tmp-" + ended,
        "other.png.tmp-" + ended, // another file's
        "precious",
    };
    for (const std::string& name : kept) {
        writeBytes(name, "left");
    }
    // One leftover of each accepted form, from a process that has ended. The save below has to
    // remove both.
    writeBytes("photo.png.tmp-" + ended, "partial");
    writeBytes("photo.png.tmp-" + ended + "-0123456789abcdef", "partial");
    // A link of that name is not a temporary of ours, nor what it points at.
    fs::create_symlink(at("precious"), at("photo.png.tmp-" + linked));

    ASSERT_TRUE(save_image(render(), path, 100, 8));
    EXPECT_FALSE(fs::exists(at("photo.png.tmp-" + ended)));
    EXPECT_FALSE(fs::exists(at("photo.png.tmp-" + ended + "-0123456789abcdef")));
    // is_symlink looks at the link itself, where exists would follow it to its target. The target
    // is in the kept list, so its content is checked as well.
    EXPECT_TRUE(fs::is_symlink(at("photo.png.tmp-" + linked)));
    for (const std::string& name : kept) {
        EXPECT_EQ(read(at(name)), "left") << name;
    }
    EXPECT_EQ(cv::imread(path).size(), cv::Size(48, 32));
}

TEST_F(Saving, AKillDuringRepeatedSavesLeavesAWholeImage) {
    const std::string path = at("over.png");
    const cv::Mat first = render(128, 128, 0.0f);
    const cv::Mat second = render(128, 128, 0.5f);
    // Each image is saved once undisturbed to learn its bytes. The comparison after a kill relies
    // on the same render giving the same file every time.
    ASSERT_TRUE(save_image(first, path, 100, 8));
    const std::string firstBytes = read(path);
    ASSERT_TRUE(save_image(second, path, 100, 8));
    const std::string secondBytes = read(path);
    ASSERT_NE(firstBytes, secondBytes);

    // Several delays, so that the kill lands at different points of the child's run of saves.
    for (int delayMs : {1, 3, 7, 12, 20}) {
        SCOPED_TRACE(delayMs);
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < 50; ++i) {
                // Alternates the two images, beginning with the first, while the file on disk
                // starts out as the second. Each save therefore changes the content, and a mixture
                // of both would match neither.
                save_image(i % 2 ? second : first, path, 100, 8);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string now = read(path);
        EXPECT_TRUE(now == firstBytes || now == secondBytes);
        // The killed write may leave its temporary beside the file; the file itself is whole.
        const std::string left = "over.png.tmp-" + std::to_string(child);
        for (const auto& entry : fs::directory_iterator(m_root)) {
            // Compares only the start of the name, so a temporary is found with or without
            // something after the process id.
            if (entry.path().filename().string().rfind(left, 0) == 0) {
                fs::remove(entry.path());
            }
        }
    }
}

// Most significant byte first, as PNG stores its numbers: 14 becomes 00 00 00 0e.
void appendBigEndian(std::vector<uchar>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uchar>(value >> (24 - 8 * i)));
    }
}

// Builds a whole chunk: length, type, data, checksum. The length counts the data alone, without
// the other three fields.
std::vector<uchar> pngChunk(const std::string& type, const std::string& data) {
    std::vector<uchar> chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    // Starts after the four length bytes, because the PNG checksum covers only type and data.
    for (auto it = chunk.begin() + 4; it != chunk.end(); ++it) {
        crc ^= *it;
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    appendBigEndian(chunk, crc ^ 0xFFFFFFFFu);
    return chunk;
}

// Text and density are kept, the metadata chunks (written from the record) are not, and a chunk
// that claims more than the file holds ends the walk.
TEST_F(Saving, APngKeepsItsTextAndDensityChunksOnly) {
    std::vector<uchar> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(3)), png));
    // The explicit length of 14 keeps the zero byte between keyword and text; without it the
    // string would end after "Comment".
    const std::vector<uchar> text = pngChunk("tEXt", std::string("Comment\0Roll 7", 14));
    const std::vector<uchar> density =
        pngChunk("pHYs", std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
    const std::vector<uchar> xmp =
        pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0<x/>", 27));
    const std::vector<uchar> exif =
        pngChunk("zTXt", std::string("Raw profile type exif\0\0xx", 25));
    // Five bytes where a density chunk has nine, so it must be dropped although its type is one
    // that is kept.
    const std::vector<uchar> wrongDensity = pngChunk("pHYs", "short");
    // 8 bytes of signature and 25 of IHDR: 4 length, 4 type, 13 data and 4 checksum. The added
    // chunks follow at once, since IHDR has to come first.
    std::vector<uchar> original(png.begin(), png.begin() + 33); // signature and IHDR
    for (const auto* chunk : {&text, &xmp, &density, &exif, &wrongDensity}) {
        original.insert(original.end(), chunk->begin(), chunk->end());
    }
    std::vector<uchar> rest(png.begin() + 33, png.end());
    std::vector<uchar> claimsTooMuch = pngChunk("tEXt", "Title\0Lost");
    // Raises the top byte of the length, so the chunk claims over two billion bytes. A reader that
    // trusted it would run past the end of the buffer.
    claimsTooMuch[0] = 0x7f;
    original.insert(original.end(), claimsTooMuch.begin(), claimsTooMuch.end());
    original.insert(original.end(), rest.begin(), rest.end());

    const StoredForm form = readStoredForm(original.data(), original.size());
    // The kept chunks come back whole, with length and checksum, in the order of the file, even
    // though an XMP chunk stood between them.
    EXPECT_EQ(form.pngChunks, (std::vector<std::vector<uchar>>{text, density}));

    const std::string path = at("kept.png");
    ASSERT_TRUE(save_image(render(), path, 100, 8, {}, form));
    const std::vector<uchar> file = morvanta::test::readBytes(path);
    // Reads the saved file with the same function, so the chunks must have been put where the walk
    // finds them and with their bytes unchanged.
    const StoredForm written = readStoredForm(file.data(), file.size());
    EXPECT_EQ(written.pngChunks, form.pngChunks);
    EXPECT_FALSE(cv::imread(path, cv::IMREAD_UNCHANGED).empty());
}

} // namespace
