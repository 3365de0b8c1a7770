// Apply with the film engine on the device: the look rendered at full resolution and written
// back over a 16-bit TIFF that keeps its depth, tags and profile.
#include "commands/plugin_commands.h"

#include "app/processing_guard.h"
#include "tests/commands/test_host.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/icc_test_support.h"
#include "tests/pipeline/plain_state.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

namespace fs = std::filesystem;

using morvanta::test::queue;

// A look of the vignette alone, which darkens the corners; every other stage is left out.
morvanta::State vignetteOnly() {
    morvanta::State state = morvanta::test::plainState();
    state.vignette_options.include = true;
    state.vignette_options.enabled = true;
    return state;
}

TEST(ApplyOnTheDevice, TheLookIsWrittenBackAtFullDepth) {
    morvanta::test::application();
    const fs::path folder =
        fs::temp_directory_path() / ("apply-gpu-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    // The compiled program is kept in the build folder between runs.
    morvanta::test::use_data_root(MORVANTA_TEST_DATA_ROOT);
    // No profile container here: the engine renders without film profiles.
    ProcessingGuard guard;
    guard.setReadinessCheck([] { return true; });

    const fs::path path = folder / "scan.tif";
    cv::Mat source(96, 128, CV_16UC3);
    for (int y = 0; y < source.rows; ++y) {
        for (int x = 0; x < source.cols; ++x) {
            source.at<cv::Vec3w>(y, x) = {static_cast<ushort>(x * 400),
                                          static_cast<ushort>(y * 500), 30000};
        }
    }
    ASSERT_TRUE(cv::imwrite(path.string(), source));
    ASSERT_TRUE(morvanta::test::tagLikeACamera(path));
    const QJsonObject before = morvanta::test::exiftoolTags(path);
    const QByteArray iccBefore = morvanta::test::exiftoolIcc(path);

    morvanta::test::TestHost host;
    QWidget window;
    window.show();
    host.window = &window;
    host.open = true;
    commands::ApplyInput input;
    input.path = path.string();
    input.workingSource = source;
    input.bitDepth = 16;
    input.settings.source.name = "Adobe RGB (1998)";
    input.settings.state = vignetteOnly();
    input.settings.state.enabled = false; // the look switched off on screen
    host.input = input;
    host.render = [&guard](const cv::Mat& rgba, const morvanta::State& state) {
        return commands::renderWithFilmEngine(rgba, state, guard, *morvanta::test::catalogue(),
                                              queue());
    };

    commands::applyAndReturn(host);
    EXPECT_TRUE(host.errors.empty()) << (host.errors.empty() ? "" : host.errors[0]);
    EXPECT_FALSE(window.isVisible());

    const cv::Mat written = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.type(), CV_16UC3);
    ASSERT_EQ(written.size(), source.size());
    const cv::Vec3w centre = written.at<cv::Vec3w>(48, 64);
    const cv::Vec3w corner = written.at<cv::Vec3w>(0, 0);
    EXPECT_LT(corner[1] + 500, centre[1]) << "the vignette was not rendered";
    const QJsonObject after = morvanta::test::exiftoolTags(path);
    EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1);
    EXPECT_EQ(after.value("IFD0:Software").toString(), "Morvanta Zoravuzaz 3.0.0");
    EXPECT_EQ(morvanta::test::exiftoolIcc(path), iccBefore);
    EXPECT_EQ(morvanta::test::metadataDifferences(before, after), std::vector<std::string>{});
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
