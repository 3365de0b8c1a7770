// Apply through the whole program on the device: the editor starts as its entry starts it, over
// a copy of the demo data root, opens a tagged 16-bit TIFF, the film look is switched on, Return
// is pressed, and the program writes the look over the picture and quits.
#include "app/app_paths.h"
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "commands/plugin_commands.h"
#include "desk/app_command_host.h"
#include "desk/composition_root.h"
#include "desk/morvanta_app.h"
#include "desk/workspace_services.h"
#include "pipeline/icc_profile_manager.h"
#include "pipeline/icc_transform.h"
#include "pipeline/image_conversions.h"
#include "pipeline/renderer.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "platform/file_replace.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/preset.h"
#include "tests/desk/ended_runs.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/support/event_loop.h"
#include "ui/base_dialog.h"
#include "ui/combo_box.h"
#include "ui/dialogs.h"
#include "ui/tools/output_tool.h"
#include "ui/workspace/plugin_main_window.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <jpeglib.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kShared = MORVANTA_TEST_DATA_ROOT;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using morvanta::testing::waitFor;

// A data root of its own with the demo container, logging on, and the GPU program cache the
// other device tests keep in the build folder.
fs::path prepareDataRoot() {
    morvanta::test::removeEndedRuns(kShared, "apply-");
    const fs::path root = kShared / ("apply-" + std::to_string(::getpid()));
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root / "morvanta" / "com.morvanta.film");
    fs::create_directories(kShared / "gpu_cache");
    fs::create_directory_symlink(kShared / "gpu_cache",
                                 root / "morvanta" / "com.morvanta.film" / "gpu_cache");
    fs::copy(fs::path(MORVANTA_DEMO_DATA_ROOT) / "morvanta" / "com.morvanta.desk.v1",
             root / "morvanta" / "com.morvanta.desk.v1", fs::copy_options::recursive);
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    SettingsStore settings;
    settings.settings().system.enableLog = true;
    // The presets panel closed: its forty previews would share the device with the renders here.
    settings.settings().ui.editor.panels.function.clear();
    settings.saveSettings();
    return root;
}

// A 16-bit scan with a camera's tags and the Adobe RGB profile.
fs::path writePicture(const fs::path& folder) {
    const fs::path path = folder / "scan.tif";
    cv::Mat pixels(48, 64, CV_16UC3);
    for (int y = 0; y < pixels.rows; ++y) {
        for (int x = 0; x < pixels.cols; ++x) {
            pixels.at<cv::Vec3w>(y, x) = {static_cast<ushort>(12000 + x * 500),
                                          static_cast<ushort>(9000 + y * 700), 30000};
        }
    }
    EXPECT_TRUE(cv::imwrite(path.string(), pixels));
    EXPECT_TRUE(morvanta::test::tagLikeACamera(path));
    return path;
}

cv::Mat decodedAsFloat(const fs::path& path) {
    const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    cv::Mat result;
    decoded.convertTo(result, CV_32FC3, 1.0 / 65535);
    return result;
}

// The program as its entry builds it, with `picture` as its argument and its window shown.
struct Program {
    explicit Program(const fs::path& picture)
        : argument(picture.string())
        , app(argc, argv) {
        window.setPendingFile(app.pendingPath());
        window.buildContent(services.services());
        window.show();
    }

    int argc = 2;
    std::string name = "MorvantaDesk";
    std::string argument;
    char* argv[3] = {name.data(), argument.data(), nullptr};
    MorvantaDocumentApp app;
    DeskWorkspaceServices services{app.root()};
    PluginMainWindow window;
};

// The picture is open and its source loaded; the source's profile reaches the document's
// settings after the load.
bool sourceLoaded(EditManager& edits) {
    return waitFor([&] { return edits.has_current_context(); }, 300000) &&
           waitFor(
               [&] {
                   const auto& renderer =
                       static_cast<const Renderer&>(*edits.current_context().renderer);
                   return !renderer.getWorkingSource().empty() &&
                          !edits.current_context().settings.source.name.empty();
               },
               20000);
}

// The look over the whole working source, as Apply renders it: switched on, profiles bound.
cv::Mat renderedLook(CompositionRoot& root) {
    EditManager& edits = root.editManager();
    const auto& renderer = static_cast<const Renderer&>(*edits.current_context().renderer);
    morvanta::State applied = edits.current_context().settings.state;
    applied.enabled = true;
    root.catalogue().bind_profiles(applied);
    return commands::renderWithFilmEngine(toFloatRgba(renderer.getWorkingSource()), applied,
                                          root.processingGuard(), root.catalogue());
}

// Presses Return in the window and runs the event loop until the program quits, five minutes at
// the most; the exit status.
int pressReturnAndRun(MorvantaDocumentApp& app, QWidget& window, bool& timedOut) {
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    QTimer::singleShot(300000, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    return app.exec();
}

TEST(ApplyThroughTheProgram, ReturnWritesTheLookOverThePictureAndQuits) {
    const fs::path root = prepareDataRoot();
    const fs::path picture = writePicture(root);
    const QJsonObject tagsBefore = morvanta::test::exiftoolTags(picture);
    const QByteArray iccBefore = morvanta::test::exiftoolIcc(picture);
    ASSERT_FALSE(iccBefore.isEmpty());
    const cv::Mat original = decodedAsFloat(picture);

    int status = -1;
    bool timedOut = false;
    cv::Mat expected;
    morvanta::State applied;
    std::string filmCaption;
    {
        Program program(picture);
        PluginMainWindow& window = program.window;

        EditManager& edits = program.app.root().editManager();
        ASSERT_TRUE(sourceLoaded(edits));
        auto& renderer = static_cast<Renderer&>(*edits.current_context().renderer);
        EXPECT_EQ(renderer.getSourceBitDepth(), 16);
        EXPECT_EQ(edits.current_context().settings.source.name, "Adobe RGB (1998)");
        morvanta::states::FilmProfile film = edits.current_context().settings.state.film;
        ASSERT_TRUE(film.profile.is_exist) << "the demo films were not found";
        film.enabled = true;
        int rendered = 0;
        morvanta::rx::CompositeDisposable subscriptions;
        subscriptions.add(
            edits.viewportRenderedReadyObservable().subscribe([&](const int&) { ++rendered; }));
        edits.set_FilmProfile(film, true, true);
        // Apply shares the device with the window's own renders: let them finish first, so a
        // loaded machine does not stretch the wait below.
        EXPECT_TRUE(waitFor(
            [&] {
                return rendered > 0 && BackgroundWorkers::instance().count() == 0 &&
                       renderer.waitIdle(std::chrono::steady_clock::now());
            },
            60000));

        // What the file must hold: the look over the whole working source, back in Adobe RGB.
        applied = edits.current_context().settings.state;
        filmCaption = program.app.root().catalogue().film_caption_by_id(applied.film.profile.id);
        const cv::Mat look = renderedLook(program.app.root());
        ASSERT_FALSE(look.empty());
        cv::Mat converted;
        IccProfileManager& profiles = program.app.root().iccProfiles();
        ASSERT_TRUE(iccTransformParallel(look, profiles.workingProfile(), converted,
                                         profiles.findProfile("Adobe RGB (1998)")));
        cv::cvtColor(converted, expected, cv::COLOR_RGBA2BGR);

        // Apply knows the picture as it was opened, so it writes over it without a question.
        CompositionRoot& root = program.app.root();
        const std::optional<commands::ApplyInput> input =
            AppCommandHost(root.uiState(), edits, root.undoHistory(), root.presets(),
                           root.updates(), root.iccProfiles(), root.processingGuard(),
                           root.catalogue())
                .applyInput();
        ASSERT_TRUE(input && input->opened);
        EXPECT_EQ(*input->opened, morvanta::utils::file_status(picture.string())->identity);

        status = pressReturnAndRun(program.app, window, timedOut);
        EXPECT_FALSE(window.isVisible());
    }
    EXPECT_FALSE(timedOut) << "Apply did not end the program";
    EXPECT_EQ(status, 0);

    const std::string log = readText(root / "morvanta" / "com.morvanta.film" / "morvanta_logs" /
                                     "zoravuzaz_plugin.log");
    EXPECT_NE(log.find("Save complete: " + picture.string()), std::string::npos) << log;

    const cv::Mat written = cv::imread(picture.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.type(), CV_16UC3);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_LE(cv::norm(decodedAsFloat(picture), expected, cv::NORM_INF), 2.0 / 65535);
    EXPECT_GT(cv::norm(decodedAsFloat(picture), original, cv::NORM_INF), 0.02)
        << "the look was not written";

    const QJsonObject tagsAfter = morvanta::test::exiftoolTags(picture);
    EXPECT_EQ(tagsAfter.value("IFD0:Orientation").toInt(), 1);
    EXPECT_EQ(tagsAfter.value("IFD0:Software").toString().toStdString(),
              "Morvanta Zoravuzaz " + appVersionString());
    EXPECT_EQ(tagsAfter.value("XMP-morvanta:FilmProfile").toString().toStdString(), filmCaption);
    EXPECT_EQ(morvanta::test::exiftoolIcc(picture), iccBefore);
    // The picture was turned upright on loading, so its sides swapped; every other tag stays.
    EXPECT_EQ(tagsAfter.value("IFD0:ImageWidth"), tagsBefore.value("IFD0:ImageHeight"));
    EXPECT_EQ(tagsAfter.value("IFD0:ImageHeight"), tagsBefore.value("IFD0:ImageWidth"));
    QJsonObject comparedBefore = tagsBefore;
    QJsonObject comparedAfter = tagsAfter;
    for (const char* side : {"IFD0:ImageWidth", "IFD0:ImageHeight"}) {
        comparedBefore.remove(side);
        comparedAfter.remove(side);
    }
    EXPECT_EQ(morvanta::test::metadataDifferences(comparedBefore, comparedAfter),
              std::vector<std::string>{});

    // The next session starts from what was applied.
    morvanta::platform::CoreAssetsManager films(morvanta::platform::userContainerId);
    films.reload();
    morvanta::Preset last;
    ASSERT_TRUE(last.load(lastStatePresetPath(), morvanta::CoreAssetsPresetCatalog(films)));
    EXPECT_TRUE(last.state.film.enabled);
    EXPECT_EQ(last.state.film.profile.id, applied.film.profile.id);

    std::error_code error;
    fs::remove_all(root, error);
}

// A wide-gamut profile chosen in the output panel: Apply converts the look to it and embeds it,
// and the file, taken back through what it embeds, holds the render.
TEST(ApplyThroughTheProgram, TheOutputPanelsProfileIsWhatTheFileIsWrittenIn) {
    const fs::path root = prepareDataRoot();
    const fs::path picture = writePicture(root);

    int status = -1;
    bool timedOut = false;
    cv::Mat look;
    std::string wide;
    std::vector<unsigned char> chosen;
    {
        Program program(picture);
        PluginMainWindow& window = program.window;

        EditManager& edits = program.app.root().editManager();
        ASSERT_TRUE(sourceLoaded(edits));
        auto& renderer = static_cast<Renderer&>(*edits.current_context().renderer);

        // As another opened picture would bring it.
        wide = morvanta::test::registerEmbeddedProfile(
            root, morvanta::test::rec2020Profile("Program Test Rec. 2020"),
            program.app.root().iccProfiles());
        ASSERT_FALSE(wide.empty());
        auto* output = window.findChild<OutputTool*>();
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(output->sameAsInput()->isChecked());
        output->sameAsInput()->click();
        const int index = output->profileList()->findData(QString::fromStdString(wide));
        ASSERT_GE(index, 0);
        output->profileList()->setCurrentIndex(index);
        emit output->profileList()->activated(index);
        ASSERT_EQ(edits.current_context().settings.state.output.color_profile, wide);
        EXPECT_TRUE(waitFor(
            [&] {
                return BackgroundWorkers::instance().count() == 0 &&
                       renderer.waitIdle(std::chrono::steady_clock::now());
            },
            60000));

        const cv::Mat rendered = renderedLook(program.app.root());
        ASSERT_FALSE(rendered.empty());
        cv::cvtColor(rendered, look, cv::COLOR_RGBA2BGR);
        look = cv::min(cv::max(look, 0.0), 1.0);
        chosen = program.app.root().iccProfiles().profileBytes(wide);

        status = pressReturnAndRun(program.app, window, timedOut);
    }
    EXPECT_FALSE(timedOut) << "Apply did not end the program";
    EXPECT_EQ(status, 0);

    const QByteArray icc = morvanta::test::exiftoolIcc(picture);
    EXPECT_EQ(icc, QByteArray(reinterpret_cast<const char*>(chosen.data()),
                              static_cast<qsizetype>(chosen.size())));
    const cv::Mat written = cv::imread(picture.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.type(), CV_16UC3);
    ASSERT_EQ(written.size(), look.size());
    cmsHPROFILE embedded =
        cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(embedded, nullptr);
    const cv::Mat back = morvanta::test::exactBgr(
        written, embedded, morvanta::test::testIccProfiles().workingProfile());
    cmsCloseProfile(embedded);
    EXPECT_LE(cv::norm(back, look, cv::NORM_INF), 1.0 / 255);

    std::error_code error;
    fs::remove_all(root, error);
}

// The program remembers the picture as it opened it: another picture put in its place meanwhile
// is neither overwritten without a question nor when the user declines.
TEST(ApplyThroughTheProgram, APictureReplacedWhileOpenIsKeptWhenTheUserDeclines) {
    const fs::path root = prepareDataRoot();
    const fs::path picture = writePicture(root);

    Program program(picture);
    PluginMainWindow& window = program.window;
    EditManager& edits = program.app.root().editManager();
    ASSERT_TRUE(waitFor([&] { return edits.has_current_context(); }, 300000));
    const auto& renderer = static_cast<const Renderer&>(*edits.current_context().renderer);
    ASSERT_TRUE(waitFor([&] { return !renderer.getWorkingSource().empty(); }, 300000));

    // Another program saves a different picture under the name.
    const fs::path other = root / "other.tif";
    ASSERT_TRUE(
        cv::imwrite(other.string(), cv::Mat(48, 64, CV_16UC3, cv::Scalar(1000, 2000, 3000))));
    fs::rename(other, picture);
    const std::string replaced = readText(picture);

    std::vector<std::string> asked;
    setDialogAnswerer([&](BaseDialog& dialog) {
        asked.push_back(dialog.findChild<QLabel*>()->text().toStdString());
        return false;
    });
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(waitFor([&] { return !asked.empty(); }, 300000));
    waitFor([] { return false; }, 200); // anything Apply would still do
    setDialogAnswerer({});

    ASSERT_EQ(asked.size(), 1u) << "only the question, no error";
    EXPECT_NE(asked[0].find("changed on disk after it was opened"), std::string::npos) << asked[0];
    EXPECT_EQ(readText(picture), replaced);
    EXPECT_TRUE(window.isVisible());
    window.close();
    // As the end of the event loop would: no render may outlive the device objects.
    edits.shutdown();
    // A scopes build stops at its next step, which the sanitizers may make outlast the
    // program's wait; the window and services it reads go at the end of this test.
    EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(300000));

    std::error_code error;
    fs::remove_all(root, error);
}

// A print scan as a press or a black-and-white scanner leaves it: a CMYK JPEG (the ink stored
// inverted, with the Adobe marker, as those programs write it) or a grey one, each with its
// own profile made here.
struct NonRgbPicture {
    fs::path path;
    cv::Mat native; // the grey plane or the ink (0 is none)
    std::vector<unsigned char> profile;
    bool refused = false; // the profile is unusable: the pixels are read as the working space
};

NonRgbPicture writeCmykJpeg(const fs::path& folder) {
    NonRgbPicture picture{folder / "press.jpg", cv::Mat(48, 64, CV_8UC4),
                          morvanta::test::cmykProfile("Test Press CMYK")};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            picture.native.at<cv::Vec4b>(y, x) = {
                static_cast<uchar>(x * 3), static_cast<uchar>(200 - y * 3),
                static_cast<uchar>(40 + x + y), static_cast<uchar>(y < 24 ? 0 : 60)};
        }
    }
    cv::Mat stored;
    cv::bitwise_not(picture.native, stored);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 64;
    info.image_height = 48;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_CMYK);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = stored.ptr<uchar>(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    morvanta::test::writeBytes(picture.path, std::vector<unsigned char>(buffer, buffer + size));
    std::free(buffer);

    // The ink as the file holds it after the lossy encoding.
    jpeg_decompress_struct read{};
    read.err = jpeg_std_error(&error);
    jpeg_create_decompress(&read);
    const auto bytes = morvanta::test::readBytes(picture.path);
    jpeg_mem_src(&read, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&read, TRUE);
    read.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&read);
    while (read.output_scanline < read.output_height) {
        JSAMPROW row = stored.ptr<uchar>(static_cast<int>(read.output_scanline));
        jpeg_read_scanlines(&read, &row, 1);
    }
    jpeg_finish_decompress(&read);
    jpeg_destroy_decompress(&read);
    cv::bitwise_not(stored, picture.native);
    // Turned on its side, as a scanner may tag it: the ink is read upright.
    EXPECT_TRUE(morvanta::test::exiftoolWrite(picture.path, {"-IFD0:Orientation#=6"}));
    cv::rotate(picture.native, picture.native, cv::ROTATE_90_CLOCKWISE);
    return picture;
}

NonRgbPicture writeGreyJpeg(const fs::path& folder) {
    NonRgbPicture picture{folder / "scan.jpg", cv::Mat(48, 64, CV_8UC1),
                          morvanta::test::greyProfile("Test Grey 2.2")};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            picture.native.at<uchar>(y, x) = static_cast<uchar>(20 + x * 2 + y);
        }
    }
    EXPECT_TRUE(
        cv::imwrite(picture.path.string(), picture.native, {cv::IMWRITE_JPEG_QUALITY, 100}));
    picture.native = cv::imread(picture.path.string(), cv::IMREAD_GRAYSCALE);
    return picture;
}

// An RGB JPEG whose embedded profile has its blue primary far outside the colour space, as a
// broken file may carry.
NonRgbPicture writeFarPrimaryJpeg(const fs::path& folder) {
    NonRgbPicture picture{folder / "far-blue.jpg", cv::Mat(48, 64, CV_8UC3),
                          morvanta::test::farPrimaryProfile("Far Blue RGB"), true};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            picture.native.at<cv::Vec3b>(y, x) = {static_cast<uchar>(200 - x * 2),
                                                  static_cast<uchar>(30 + y * 3), 120};
        }
    }
    EXPECT_TRUE(
        cv::imwrite(picture.path.string(), picture.native, {cv::IMWRITE_JPEG_QUALITY, 100}));
    picture.native = cv::imread(picture.path.string(), cv::IMREAD_COLOR);
    return picture;
}

// Opens the picture as the program does: its pixels reach the working space through their own
// profile (as they are when it is refused) and render; Return writes the look back as an RGB
// image in the working space.
void openRenderAndApply(NonRgbPicture picture) {
    const fs::path root = fs::path(picture.path).parent_path();
    const fs::path icc = root / "embedded.icc";
    morvanta::test::writeBytes(icc, picture.profile);
    ASSERT_TRUE(morvanta::test::exiftoolWrite(
        picture.path, {"-ICC_Profile<=" + QString::fromStdString(icc.string())}));
    fs::remove(icc);
    cmsHPROFILE own = cmsOpenProfileFromMem(picture.profile.data(),
                                            static_cast<cmsUInt32Number>(picture.profile.size()));
    ASSERT_NE(own, nullptr);

    int status = -1;
    bool timedOut = false;
    cv::Mat expected;
    std::vector<unsigned char> workingBytes;
    {
        Program program(picture.path);
        PluginMainWindow& window = program.window;

        EditManager& edits = program.app.root().editManager();
        ASSERT_TRUE(waitFor([&] { return edits.has_current_context(); }, 300000));
        auto& renderer = static_cast<Renderer&>(*edits.current_context().renderer);
        int rendered = 0;
        morvanta::rx::CompositeDisposable subscriptions;
        subscriptions.add(
            edits.viewportRenderedReadyObservable().subscribe([&](const int&) { ++rendered; }));
        ASSERT_TRUE(waitFor(
            [&] {
                return !renderer.getWorkingSource().empty() &&
                       !edits.current_context().settings.source.name.empty();
            },
            20000))
            << "the picture did not reach the working space";
        EXPECT_FALSE(program.app.root().processingGuard().errorReported.load());
        EXPECT_EQ(edits.current_context().settings.source.name,
                  IccProfileManager::defaultProfileEntry().name);
        IccProfileManager& profiles = program.app.root().iccProfiles();
        // A profile that cannot be used is not kept for later pictures.
        EXPECT_EQ(profiles.findProfile("Far Blue RGB"), nullptr);
        workingBytes = profiles.workingProfileBytes();

        // The working source is the file's own channels through its own profile.
        const cv::Mat source = renderer.getWorkingSource();
        ASSERT_EQ(source.type(), CV_8UC3);
        cv::Mat sourceFloat;
        source.convertTo(sourceFloat, CV_32F, 1.0 / 255);
        cmsHPROFILE through = picture.refused ? profiles.workingProfile() : own;
        EXPECT_LE(
            cv::norm(sourceFloat,
                     morvanta::test::exactBgr(picture.native, through, profiles.workingProfile()),
                     cv::NORM_INF),
            1.0 / 255);
        EXPECT_TRUE(waitFor(
            [&] {
                return rendered > 0 && BackgroundWorkers::instance().count() == 0 &&
                       renderer.waitIdle(std::chrono::steady_clock::now());
            },
            60000))
            << "the picture did not render";
        EXPECT_FALSE(renderer.getViewportRenderedImage().isNull());

        morvanta::State applied = edits.current_context().settings.state;
        applied.enabled = true;
        program.app.root().catalogue().bind_profiles(applied);
        const cv::Mat look = commands::renderWithFilmEngine(toFloatRgba(source), applied,
                                                            program.app.root().processingGuard(),
                                                            program.app.root().catalogue());
        ASSERT_FALSE(look.empty());
        cv::cvtColor(look, expected, cv::COLOR_RGBA2BGR);

        status = pressReturnAndRun(program.app, window, timedOut);
    }
    cmsCloseProfile(own);
    EXPECT_FALSE(timedOut) << "Apply did not end the program";
    EXPECT_EQ(status, 0);

    // An RGB JPEG in the working space, tagged so.
    const QJsonObject tags = morvanta::test::exiftoolTags(picture.path);
    EXPECT_EQ(tags.value("File:ColorComponents").toInt(), 3);
    const QByteArray written = morvanta::test::exiftoolIcc(picture.path);
    EXPECT_EQ(written, QByteArray(reinterpret_cast<const char*>(workingBytes.data()),
                                  static_cast<qsizetype>(workingBytes.size())));
    const cv::Mat pixels = cv::imread(picture.path.string(), cv::IMREAD_COLOR);
    ASSERT_EQ(pixels.size(), expected.size());
    cv::Mat pixelsFloat;
    pixels.convertTo(pixelsFloat, CV_32F, 1.0 / 255);
    EXPECT_LE(cv::norm(pixelsFloat, expected, cv::NORM_INF), 0.04); // chroma subsampled
}

TEST(ApplyThroughTheProgram, ACmykJpegOpensRendersAndIsWrittenBack) {
    const fs::path root = prepareDataRoot();
    openRenderAndApply(writeCmykJpeg(root));
    std::error_code error;
    fs::remove_all(root, error);
}

TEST(ApplyThroughTheProgram, AGreyJpegOpensRendersAndIsWrittenBack) {
    const fs::path root = prepareDataRoot();
    openRenderAndApply(writeGreyJpeg(root));
    std::error_code error;
    fs::remove_all(root, error);
}

TEST(ApplyThroughTheProgram, AJpegWithAnUnusableProfileOpensAsTheWorkingSpace) {
    const fs::path root = prepareDataRoot();
    openRenderAndApply(writeFarPrimaryJpeg(root));
    std::error_code error;
    fs::remove_all(root, error);
}

} // namespace
