// The scopes: the processing size, the waveform and parade images, the histogram drawing, and
// the build rules with a stand-in film engine and stores.
#include "app/background_workers.h"
#include "test_application.h"
#include "ui/histogram_widget.h"
#include "ui/inspector_panel.h"
#include "ui/waveform_widget.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// cv::Mat takes rows before columns, hence the swapped order. The four values are floats in RGBA
// order, with 1 as full intensity.
cv::Mat floatImage(int width, int height, cv::Scalar rgba) {
    return cv::Mat(height, width, CV_32FC4, rgba);
}

// Larger images are scaled by the square root of limit / area and rounded down. 4000 x 3000 is 12
// million pixels, so the factor is about 0.7071 and the result 2828 x 2121. An image of exactly
// the limit keeps its size. A side does not shrink below 1, so the 7,000,000 x 1 strip ends up
// above the limit at 6,480,740 pixels; an empty size stays empty.
TEST(Scopes, ProcessingSizeStaysWithinSixMegapixels) {
    const struct {
        int w, h;
        cv::Size expected;
    } rows[] = {{4000, 3000, {2828, 2121}},
                {3000, 2000, {3000, 2000}},
                {6000, 4000, {3000, 2000}},
                {7'000'000, 1, {6'480'740, 1}},
                {0, 0, {0, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        EXPECT_EQ(scopeSize(row.w, row.h, 6'000'000), row.expected);
    }
}

// The image is 512 x 512 whatever the source size, with level 0 at the bottom since y grows
// downwards. Black fully lights rows 510 and 511 and partly lights row 509, as the trace is a
// little thicker than one row; above it the background of 28 must be untouched.
TEST(Scopes, ABlackImageLightsOnlyTheThreeBottomRows) {
    const QImage waveform = InspectorPanel::buildWaveform(floatImage(256, 16, {0, 0, 0, 1}), false);
    ASSERT_EQ(waveform.size(), QSize(512, 512));
    ASSERT_EQ(waveform.format(), QImage::Format_RGB888);
    for (int y = 0; y < 512; ++y) {
        // Every seventh column is enough here, since a flat image gives the same trace across the
        // width.
        for (int x = 0; x < 512; x += 7) {
            const QColor c = waveform.pixelColor(x, y);
            if (y >= 510) {
                ASSERT_EQ(c, QColor(228, 228, 228)) << x << ", " << y;
            } else if (y == 509) {
                ASSERT_GT(c.red(), 28);
                ASSERT_LT(c.red(), 100);
            } else {
                ASSERT_EQ(c, QColor(28, 28, 28)) << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(InspectorPanel::buildWaveform(cv::Mat(), false).isNull());
}

// The parade puts the red, green and blue traces side by side, while the waveform lays them over
// one another. In a pure red image the red level is 1, at the top, and the other two are 0, at the
// bottom. The overlaid waveform therefore shows red alone in row 0 and green plus blue, (28, 228,
// 228), in row 511.
TEST(Scopes, APureRedImageInTheParadeAndTheWaveform) {
    const cv::Mat red = floatImage(300, 20, {1, 0, 0, 1});
    const QImage parade = InspectorPanel::buildWaveform(red, true);
    const struct {
        const char* what;
        int x;
        int y;
        QColor colour;
    } rows[] = {
        {"left band: red at the top", 80, 0, QColor(228, 28, 28)},
        {"left band: nothing at the bottom", 80, 511, QColor(28, 28, 28)},
        {"middle band: green at the bottom", 250, 511, QColor(28, 228, 28)},
        {"middle band: nothing at the top", 250, 0, QColor(28, 28, 28)},
        {"right band: blue at the bottom", 420, 511, QColor(28, 28, 228)},
        {"between", 420, 256, QColor(28, 28, 28)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(parade.pixelColor(row.x, row.y), row.colour);
    }
    const QImage waveform = InspectorPanel::buildWaveform(red, false);
    EXPECT_EQ(waveform.pixelColor(256, 0), QColor(228, 28, 28));
    EXPECT_EQ(waveform.pixelColor(256, 511), QColor(28, 228, 228));
}

// Counts pixels, not rows: each one above the bottom strip whose red exceeds its green by more
// than 40. The caller only asks whether there are any.
int colouredRowsAbove(const QImage& image, int bottomRows) {
    int found = 0;
    for (int y = 0; y < image.height() - bottomRows; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            found += c.red() > c.green() + 40;
        }
    }
    return found;
}

TEST(Scopes, HistogramCurves) {
    testApplication();
    // The first and last bins do not lift the curve, so a histogram with counts in just one of
    // them stays within the bottom three pixel rows. With fewer than five bins no curve is drawn.
    const struct {
        const char* what;
        std::size_t bins;
        std::size_t peak;
        bool drawsAbove;
    } rows[] = {
        {"a middle peak reaches up", 256, 128, true},
        {"only the last bin: a flat line", 256, 255, false},
        {"only the first bin: a flat line", 256, 0, false},
        {"fewer than five bins: background only", 4, 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        morvanta::Histogram histogram(4, row.bins);
        // Only the red column gets a value, so strongly red pixels show where the curve went.
        histogram.columns[0][row.peak] = 1000.0f;
        HistogramWidget widget;
        widget.resize(256, 100);
        widget.setHistogram(histogram);
        const QImage image = widget.grab().toImage();
        EXPECT_EQ(colouredRowsAbove(image, 3) > 0, row.drawsAbove);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(44, 44, 44));
    }
}

// --- the panel with stand-ins --------------------------------------------------------------

struct Source : ScopeSource {
    cv::Mat image;
    // Hands out a deep copy, so a build's pixels do not share memory with the image a test may
    // replace.
    cv::Mat getWorkingSource() const override { return image.clone(); }
};

// Shared with the engines, which run on build threads.
struct EngineLog {
    // Guards the plain fields below. The condition variable serves both directions: an engine
    // announces that it has logged a state, and the test announces that the hold is over.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> marks; // clipping "low" of each processed state
    std::vector<cv::Size> sizes;
    // Stays true once a single processed state had the overlay on.
    bool sawClippingOverlay = false;
    // While set, engines stop inside filmProcess() after logging their state, which lets a test
    // act in the middle of a build.
    bool hold = false;
    bool fail = false;
    std::atomic<int> running{0};
    // Builds from the moment they are asked for until their threads hold nothing.
    std::atomic<int> workers{0};
};

// A film engine that leaves the image unchanged and records what it was asked to do. Its lifetime
// is counted in running, so a test can wait until the engines are gone. It keeps a reference to
// the host's log, so the host has to outlive it.
struct Engine : ScopeEngine {
    Engine(EngineLog& log, cv::Mat rgba)
        : log(log)
        , image(std::move(rgba)) {
        ++log.running;
    }
    ~Engine() override { --log.running; }
    void filmProcess(const morvanta::State& state) override {
        std::unique_lock lock(log.mutex);
        // Logged before the wait and before the failure, so a held build can already be seen by
        // waitForBuilds() and a failed one still counts in marksCount().
        log.marks.push_back(state.output.clipping_colors.low);
        log.sizes.push_back(image.size());
        log.sawClippingOverlay |= state.output.clipping_colors.enabled;
        log.changed.notify_all();
        // Waiting releases the mutex, which setHold() needs in order to end the hold. Without a
        // hold this returns at once.
        log.changed.wait(lock, [this] { return !log.hold; });
        if (log.fail) {
            throw std::runtime_error("processing failed");
        }
    }
    cv::Mat outputImage() const override { return image; }
    morvanta::Histogram computeHistogram() override {
        morvanta::Histogram histogram(4, 256);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const auto p = image.at<cv::Vec4f>(y, x);
                for (int c = 0; c < 3; ++c) {
                    // Rounds to the nearest of 256 levels: 1.0 goes to bin 255 and 0.5 to
                    // int(127.5 + 0.5) = 128. Each pixel adds one per colour, so a flat image puts
                    // its whole pixel count into one bin; the fourth column stays at zero.
                    histogram.columns[c][std::clamp(int(p[c] * 255.0f + 0.5f), 0, 255)] += 1;
                }
            }
        }
        return histogram;
    }
    EngineLog& log;
    cv::Mat image;
};

// Answers the panel's questions from plain fields that a test sets directly, and gives it engines
// that write to the shared log.
struct Host : InspectorHost {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    EngineLog log;
    bool ready = true;
    // Tells SetUp() that the delayed request made by showing the panel has arrived.
    int readyAsked = 0;
    bool document = true;
    bool preview = true;
    bool compare = false;
    int mode = 0;
    int stores = 0;
    // A label carried in the clipping "low" value of the edit: it turns up in the log's marks and
    // shows which edit a build used.
    float editMark = 1.0f;
    // Raised from the test thread while a build runs.
    std::atomic<bool> stopping{false};

    bool processingReady() override {
        ++readyAsked;
        return ready;
    }
    bool shuttingDown() override { return stopping; }
    bool hasDocument() override { return document; }
    std::shared_ptr<const ScopeSource> currentSource() override { return source; }
    std::optional<morvanta::State> editState() override {
        morvanta::State state;
        state.output.clipping_colors.low = editMark;
        // The edit has the overlay on, so the panel must switch it off itself before an engine
        // sees the state.
        state.output.clipping_colors.enabled = true;
        return state;
    }
    morvanta::State defaultState() override {
        morvanta::State state;
        // Unlike the edit marks 1 and 2 used by the tests, so a build of the default look can be
        // told apart.
        state.output.clipping_colors.low = -1.0f;
        return state;
    }
    UIState uiState() override {
        UIState state;
        state.editor.preview = preview;
        state.editor.compareOriginal = compare;
        return state;
    }
    int inspectorMode() override { return mode; }
    void storeInspectorMode(int m) override {
        mode = m;
        ++stores;
    }
    RenderSnapshot renderSnapshot() override { return {}; }
    std::unique_ptr<ScopeEngine> makeEngine(const cv::Mat& rgba, const RenderSnapshot&) override {
        return std::make_unique<Engine>(log, rgba);
    }
    // The count goes up on the calling thread, before the work is handed over, and down after the
    // work has returned. Raised inside the work instead, it would read 0 for a build whose thread
    // has not started.
    bool runInBackground(std::function<void()> work) override {
        ++log.workers;
        return BackgroundWorkers::instance().run([&workers = log.workers, work = std::move(work)] {
            work();
            --workers;
        });
    }

    void setHold(bool on) {
        std::lock_guard lock(log.mutex);
        log.hold = on;
        log.changed.notify_all();
    }
    // Read under the engines' lock: a build thread may be adding one.
    std::size_t marksCount() {
        std::lock_guard lock(log.mutex);
        return log.marks.size();
    }
    // Blocks without running the event loop, so the trigger must already have been processed by
    // the time this is called. It also returns, without a word, when the 20 seconds are over.
    void waitForBuilds(std::size_t count) {
        std::unique_lock lock(log.mutex);
        log.changed.wait_for(lock, std::chrono::seconds(20),
                             [&] { return log.marks.size() >= count; });
    }
};

// Runs the event loop while it waits, because a build's result reaches the panel on this thread.
// The condition is asked once more at the end, so one that became true during the last round still
// counts.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // Generous: only a failing test waits this long, and the machine may be busy.
    while (!done() && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// Starts each test with a visible panel, a red 128 x 64 source and no build made so far.
class InspectorPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApplication();
        host.source->image = cv::Mat(64, 128, CV_8UC3, cv::Scalar(0, 0, 255)); // BGR red
        panel = std::make_unique<InspectorPanel>(&host);
        panel->resize(300, 120);
        // Showing the panel asks for a build after a delay; refused here, or under load it
        // lands in the middle of the test's own builds.
        host.ready = false;
        panel->show();
        // The delayed request has to be seen and refused before ready goes back to true, or it
        // would add a build that the tests' counts do not expect.
        EXPECT_TRUE(waitUntil([this] { return host.readyAsked > 0; }));
        host.ready = true;
    }
    void TearDown() override {
        // Held engines would otherwise wait for ever, and the worker count below could not reach
        // zero.
        host.setHold(false);
        // Every build thread, also one that has made no engine yet, ends before the host goes.
        EXPECT_TRUE(waitUntil([this] { return host.log.workers == 0; }));
        QCoreApplication::processEvents();
    }

    // Bin 255 of the red column. The source is stored as BGR, so this fills only if the panel
    // converted it to RGBA for the engine.
    float redCount() const { return panel->histogramWidget()->histogram().columns[0][255]; }

    Host host;
    // Declared after the host and so destroyed before it: the panel holds a pointer to the host.
    std::unique_ptr<InspectorPanel> panel;
};

TEST_F(InspectorPanelTest, ABuildFillsTheHistogramWithTheEditWithoutItsOverlay) {
    panel->handleTrigger();
    ASSERT_TRUE(waitUntil([this] { return redCount() > 0; }));
    // Each of the 8192 pixels is pure red, so they all land in the last bin.
    EXPECT_EQ(redCount(), 64 * 128);
    EXPECT_FALSE(panel->building());
    EXPECT_EQ(host.log.marks, std::vector<float>{1.0f});
    EXPECT_FALSE(host.log.sawClippingOverlay);
}

TEST_F(InspectorPanelTest, RequestsThatCannotBuildAreDropped) {
    // Each condition is switched off alone and then restored, so a failure points to one of them.
    // A hidden panel is the third case, tried after the loop.
    const std::function<void(Host&, bool)> conditions[] = {
        [](Host& h, bool on) { h.ready = on; },
        [](Host& h, bool on) { h.document = on; },
    };
    for (const auto& condition : conditions) {
        condition(host, false);
        panel->handleTrigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(panel->building());
        condition(host, true);
    }
    panel->hide();
    panel->handleTrigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building());
    EXPECT_TRUE(host.log.marks.empty());
}

TEST_F(InspectorPanelTest, AnEditDuringABuildIsBuiltAfterIt) {
    host.setHold(true);
    panel->handleTrigger();
    QCoreApplication::processEvents();
    // The first build must have logged its state before the mark changes, or it could pick up the
    // new edit and the order below would mean nothing.
    host.waitForBuilds(1);
    ASSERT_TRUE(panel->building());
    host.editMark = 2.0f;
    // Asked for while a build runs, this request is kept and started when that build ends.
    panel->handleTrigger();
    QCoreApplication::processEvents();
    host.setHold(false);
    ASSERT_TRUE(waitUntil([this] { return host.marksCount() == 2 && !panel->building(); }));
    EXPECT_EQ(host.log.marks, (std::vector<float>{1.0f, 2.0f}));
}

// The view of a new document renders first: what is asked for meanwhile is built once, when it
// shows its picture; its later pictures build nothing by themselves.
TEST_F(InspectorPanelTest, RequestsWaitForTheViewsFirstPicture) {
    panel->waitForView();
    panel->handleTrigger();
    panel->handleTrigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building());
    // The worker count rises as soon as work is handed over, so 0 means that neither request got
    // that far.
    EXPECT_EQ(host.log.workers, 0);

    panel->viewShown();
    ASSERT_TRUE(waitUntil([this] { return redCount() > 0 && !panel->building(); }));
    // Two requests made during the wait collapse into one build.
    EXPECT_EQ(host.marksCount(), 1u);
    // The kept request was used up by the first picture, so a further one starts nothing.
    panel->viewShown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building());
    EXPECT_EQ(host.marksCount(), 1u);

    // Nothing asked for while waiting: the view's picture builds nothing.
    panel->waitForView();
    panel->viewShown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building());
    EXPECT_EQ(host.marksCount(), 1u);
}

TEST_F(InspectorPanelTest, WithoutThePreviewTheDefaultLookIsMeasured) {
    const struct {
        bool preview;
        // Either setting is enough: preview off, or the comparison with the original switched on
        // while the preview stays on.
        bool compare;
    } rows[] = {{false, false}, {true, true}};
    for (const auto& row : rows) {
        host.preview = row.preview;
        host.compare = row.compare;
        const std::size_t before = host.marksCount();
        panel->handleTrigger();
        ASSERT_TRUE(
            waitUntil([&] { return host.marksCount() == before + 1 && !panel->building(); }));
        EXPECT_EQ(host.log.marks.back(), -1.0f);
    }
}

TEST_F(InspectorPanelTest, AFailedBuildClearsTheFlagAndKeepsTheScope) {
    panel->handleTrigger();
    ASSERT_TRUE(waitUntil([this] { return redCount() > 0; }));
    host.log.fail = true;
    // Now pure blue: had the failed build reached the widget, the red bin would drop to 0.
    host.source->image = cv::Mat(64, 128, CV_8UC3, cv::Scalar(255, 0, 0));
    panel->handleTrigger();
    // The failed build counts as the second mark because the engine logs a state before it throws.
    // The building flag has to clear all the same, or later requests would go on waiting.
    ASSERT_TRUE(waitUntil([this] { return host.marksCount() == 2 && !panel->building(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(redCount(), 64 * 128);
}

TEST_F(InspectorPanelTest, ParadeModeFillsTheWaveformWidget) {
    // Changing the mode stores it in the host, swaps the visible widget and asks for a build by
    // itself; no handleTrigger() is needed. In mode 2 the red band's top at (80, 0) is lit, as in
    // the parade test above.
    panel->setInspectorMode(2);
    EXPECT_EQ(host.mode, 2);
    EXPECT_TRUE(panel->waveformWidget()->isVisible());
    EXPECT_FALSE(panel->histogramWidget()->isVisible());
    ASSERT_TRUE(waitUntil([this] { return !panel->waveformWidget()->image().isNull(); }));
    EXPECT_EQ(panel->waveformWidget()->image().pixelColor(80, 0), QColor(228, 28, 28));
}

TEST_F(InspectorPanelTest, ALargeSourceIsMeasuredDownscaled) {
    host.source->image = cv::Mat(3000, 4000, CV_8UC3, cv::Scalar(0, 0, 0));
    panel->handleTrigger();
    const auto blackCount = [this] { return panel->histogramWidget()->histogram().columns[0][0]; };
    ASSERT_TRUE(waitUntil([&] { return blackCount() > 0; }));
    // 12 million pixels are cut to 2828 * 2121 = 5,998,188. That is below 2^24, so a float bin
    // that grows by one per pixel still holds the count exactly.
    EXPECT_EQ(blackCount(), 2828 * 2121);
    std::lock_guard lock(host.log.mutex);
    ASSERT_EQ(host.log.sizes.size(), 1u);
    EXPECT_EQ(host.log.sizes[0], cv::Size(2828, 2121));
}

// Counted from the moment it is asked for: a shut-down right after cannot miss a build whose
// thread has not begun.
TEST_F(InspectorPanelTest, ABuildIsCountedBeforeItsThreadRuns) {
    host.setHold(true);
    panel->handleTrigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->building());
    // Checked without waiting for the engine's mark, so it must hold whether or not the thread has
    // begun. TearDown() ends the hold.
    EXPECT_EQ(host.log.workers, 1);
}

TEST_F(InspectorPanelTest, APanelDestroyedDuringABuildIsNotWrittenTo) {
    host.setHold(true);
    panel->handleTrigger();
    QCoreApplication::processEvents();
    host.waitForBuilds(1);
    // The engine is inside filmProcess() at this point, so the rest of the build runs with the
    // panel gone.
    panel.reset();
    host.setHold(false);
    // With no panel left to ask, the engine count shows that the build is over. Running the events
    // after it gives a late result its chance to arrive at the destroyed panel.
    ASSERT_TRUE(waitUntil([this] { return host.log.running == 0; }));
    QCoreApplication::processEvents();
}

TEST_F(InspectorPanelTest, AtShutDownABuildStopsAtItsNextStep) {
    host.setHold(true);
    panel->handleTrigger();
    QCoreApplication::processEvents();
    host.waitForBuilds(1);
    // Raised before the hold ends, so the build finds the flag as soon as the render returns and
    // makes no histogram.
    host.stopping = true;
    host.setHold(false);
    ASSERT_TRUE(waitUntil([this] { return !panel->building() && host.log.running == 0; }));
    QCoreApplication::processEvents();
    // The render under way ended; no histogram was made of it, and no new build starts.
    EXPECT_EQ(redCount(), 0);
    panel->handleTrigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->building());
    // Still the one state logged before shut-down: the second request reached no engine.
    EXPECT_EQ(host.log.marks.size(), 1u);
}

} // namespace
