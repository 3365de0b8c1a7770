// The scopes' film engine on the real device: a small image gives a histogram of counts and an
// image for the waveform, and a whole panel build lands in the histogram widget.
#include "app/background_workers.h"
#include "pipeline/image_conversions.h"
#include "test_application.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"
#include "ui/histogram_widget.h"
#include "ui/inspector_panel.h"
#include "ui/processor_scope_engine.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <numeric>

namespace {

using morvanta::test::queue;

void prepare() {
    testApplication();
    static const bool once = [] {
        morvanta::test::use_data_root(MORVANTA_TEST_DATA_ROOT);
        return true;
    }();
    (void)once;
}

cv::Mat gradient(int side) {
    cv::Mat bgr(side, side, CV_8UC3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            bgr.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(y * 2), 128, static_cast<uchar>(x * 2));
        }
    }
    return bgr;
}

using morvanta::test::plainState;

double total(const std::vector<float>& bins) {
    return std::accumulate(bins.begin(), bins.end(), 0.0);
}

TEST(ScopesOnTheDevice, ASmallImageGivesCountsInEveryChannel) {
    prepare();
    ASSERT_NE(queue(), nullptr);
    morvanta::test::ReadyGuard guard;
    ProcessorScopeEngine engine(toFloatRgba(gradient(128)), RenderSnapshot{}, guard, queue());
    engine.filmProcess(plainState());
    const cv::Mat output = engine.outputImage();
    ASSERT_EQ(output.size(), cv::Size(128, 128));
    const morvanta::Histogram histogram = engine.computeHistogram();
    ASSERT_EQ(histogram.columns.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(histogram.columns[c].size(), 256u);
        EXPECT_GT(total(histogram.columns[c]), 0.0);
    }
    EXPECT_FALSE(InspectorPanel::buildWaveform(output, true).isNull());
}

struct DeviceHost : InspectorHost {
    struct Source : ScopeSource {
        cv::Mat getWorkingSource() const override { return gradient(128); }
    };
    bool processingReady() override { return true; }
    bool shuttingDown() override { return guard.shuttingDown; }
    bool hasDocument() override { return true; }
    std::shared_ptr<const ScopeSource> currentSource() override {
        return std::make_shared<Source>();
    }
    std::optional<morvanta::State> editState() override { return plainState(); }
    morvanta::State defaultState() override { return plainState(); }
    UIState uiState() override { return {}; }
    int inspectorMode() override { return 0; }
    void storeInspectorMode(int) override {}
    RenderSnapshot renderSnapshot() override { return {}; }
    std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat& rgba,
                                            const RenderSnapshot& snapshot) override {
        return std::make_unique<ProcessorScopeEngine>(rgba, snapshot, guard, queue());
    }
    bool runInBackground(std::function<void()> work) override {
        return BackgroundWorkers::instance().run(std::move(work));
    }

    // No profile container here: the engine renders without film profiles.
    morvanta::test::ReadyGuard guard;
};

TEST(ScopesOnTheDevice, APanelBuildFillsTheHistogram) {
    prepare();
    ASSERT_NE(queue(), nullptr);
    // The first device test of a run may pay a cold program build, on a loaded machine longer
    // than the wait below: it is paid here, before the panel's build is waited for.
    DeviceHost host;
    ProcessorScopeEngine(toFloatRgba(gradient(8)), RenderSnapshot{}, host.guard, queue())
        .filmProcess(plainState());
    InspectorPanel panel(&host);
    panel.resize(256, 120);
    panel.show();
    panel.handleTrigger();
    QElapsedTimer timer;
    timer.start();
    const auto filled = [&] { return total(panel.histogramWidget()->histogram().columns[0]) > 0; };
    while (!filled() && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(filled());
    // The show's own delayed build may still run: let it end before the panel goes.
    while (panel.building() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace
