// The renderer over a real file on the device: which steps a change redoes, what each announces,
// the viewport rules, and that destruction waits for a busy step. The edit manager's handlers
// are a recording stand-in.
#include "pipeline/icc_profile_manager.h"
#include "pipeline/image_conversions.h"
#include "pipeline/renderer.h"
#include "pipeline/renderer_handler.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/image_fixtures.h"
#include "tests/pipeline/log_capture.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using morvanta::test::LogCapture;

// Handler numbers are the steps that announce: 4, 6, 8, 9, 10; a failed load is 1.
class RecordingHandler : public RendererHandler {
public:
    void handle_RendererLoadFailed(Renderer* r, const std::string& message) override {
        {
            const std::lock_guard lock(m_mutex);
            failure = message;
        }
        add(r, 1);
    }
    void handle_RendererGotSource_JustCropped(Renderer* r) override { add(r, 4); }
    void handle_RendererGotViewported_DisplayICC(Renderer* r) override { add(r, 6); }
    void handle_RendererGotViewportedRendered_DisplayICC(Renderer* r) override { add(r, 8); }
    void handle_RendererGotFullframeSourceImage(Renderer* r) override { add(r, 9); }
    void handle_RendererGotFullframeRenderedImage(Renderer* r) override { add(r, 10); }

    // Waits until the handler has been called `count` times since the last reset. Long enough
    // for a process's first render to build the device's program (a fresh clone has no cached
    // one, and a sanitizer on the baseline variant builds it in more than 20 s).
    bool waitFor(int handler, int count = 1) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 120s, [&] { return m_counts[handler] >= count; });
    }
    int count(int handler) {
        const std::lock_guard lock(m_mutex);
        return m_counts[handler];
    }
    void reset() {
        const std::lock_guard lock(m_mutex);
        m_counts.clear();
    }

private:
    void add(Renderer*, int handler) {
        const std::lock_guard lock(m_mutex);
        ++m_counts[handler];
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, int> m_counts;

public:
    std::string failure;
};

// A decoder that gives up by a throw.
class ThrowingLoader : public UniLoader {
public:
    using UniLoader::UniLoader;
    void load() override { throw std::runtime_error("Unsupported number of channels: 2"); }
};

using morvanta::test::plainState;

// A look that visibly changes pixels and is the same on every run.
morvanta::State filmState() {
    morvanta::State state;
    state.input.ca_reduction.include = false;
    state.grain_options.include = false;
    state.vignette_options.include = false;
    state.halation_options.include = false;
    state.bloom_options.include = false;
    state.film_breath.include = false;
    state.gate_weave.include = false;
    return state;
}

Viewport whole(int width, int height, int targetWidth, int targetHeight) {
    Viewport v;
    v.image_width = width;
    v.image_height = height;
    v.width = width;
    v.height = height;
    v.norm_width = 1.0f;
    v.norm_height = 1.0f;
    v.target_width = targetWidth;
    v.target_height = targetHeight;
    v.scale = static_cast<float>(targetWidth) / static_cast<float>(width);
    return v;
}

bool samePixels(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

class RendererTest : public morvanta::test::ImageFolder {
protected:
    void SetUp() override {
        ImageFolder::SetUp();
        m_handler = std::make_shared<RecordingHandler>();
    }

    std::shared_ptr<Renderer> open(const std::string& path, const morvanta::State& state) {
        return open(path, state, m_handler);
    }
    std::shared_ptr<Renderer> open(const std::string& path, const morvanta::State& state,
                                   std::shared_ptr<RendererHandler> handler) {
        auto renderer = std::make_shared<Renderer>(
            makeLoader(path, nullptr, false, morvanta::test::testIccProfiles()), path, 1,
            std::move(handler), morvanta::test::testIccProfiles(), m_guard,
            morvanta::test::catalogue());
        EditSettings settings;
        settings.state = state;
        renderer->fireLoad(settings);
        return renderer;
    }

    std::shared_ptr<RecordingHandler> m_handler;
    const std::shared_ptr<ProcessingGuard> m_guard = std::make_shared<morvanta::test::ReadyGuard>();
};

TEST_F(RendererTest, OpeningMakesTheSourcesAndWaitsForAViewport) {
    const std::string path = write("photo.jpg", morvanta::test::bgrRamp(CV_8UC3, 2000, 1500));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(4));
    ASSERT_TRUE(m_handler->waitFor(9));
    // The whole-image render waits until it is asked for.
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 20s));
    EXPECT_EQ(m_handler->count(10), 0);
    renderer->requestFullframeRender();
    ASSERT_TRUE(m_handler->waitFor(10));
    EXPECT_EQ(renderer->getWorkingSourceSize(), cv::Size(2000, 1500));
    EXPECT_EQ(renderer->getThumbnailSource().size(), cv::Size(1000, 1000));
    EXPECT_EQ(renderer->getSourceBitDepth(), 8);
    EXPECT_EQ(renderer->getEditSettings().source.name, "sRGB IEC61966-2.1");
    EXPECT_EQ(renderer->getFullframeSourceImage().size(), QSize(2000, 1500));
    EXPECT_EQ(renderer->getFullframeRenderedImage().size(), QSize(2000, 1500));
    // No viewport yet: nothing of the viewport path is made or announced.
    EXPECT_TRUE(renderer->getViewportSourceImage().isNull());
    EXPECT_EQ(m_handler->count(6), 0);
    EXPECT_EQ(m_handler->count(8), 0);

    renderer->setViewport(whole(2000, 1500, 400, 300));
    ASSERT_TRUE(m_handler->waitFor(6));
    ASSERT_TRUE(m_handler->waitFor(8));
    EXPECT_EQ(renderer->getViewportRenderedImage().size(), QSize(400, 300));
    EXPECT_EQ(renderer->viewportGeneration(), 1u);
}

// Fine detail, as grain is, must not alias in the fitted view: one-pixel stripes reduced by 4.2
// come out a nearly even grey, not stripes of another width.
TEST_F(RendererTest, AReducedViewIsAveragedNotSampled) {
    cv::Mat stripes(400, 800, CV_8UC3);
    for (int x = 0; x < stripes.cols; ++x) {
        stripes.col(x).setTo(cv::Scalar::all(x % 2 == 0 ? 255 : 0));
    }
    const std::string path = write("stripes.png", stripes);
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(4));
    renderer->setViewport(whole(800, 400, 190, 95));
    ASSERT_TRUE(m_handler->waitFor(6));
    ASSERT_TRUE(m_handler->waitFor(8));
    for (const QImage& view :
         {renderer->getViewportSourceImage(), renderer->getViewportRenderedImage()}) {
        ASSERT_EQ(view.size(), QSize(190, 95));
        int lowest = 255;
        int highest = 0;
        for (int x = 0; x < view.width(); ++x) {
            const int value = qGreen(view.pixel(x, 50));
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        // A texel covers 4.2 stripes: between 2 and 2.2 of them white. A sampling filter gives
        // anything from black to white.
        EXPECT_LE(highest - lowest, 40) << lowest << " .. " << highest;
    }
}

TEST_F(RendererTest, AStateChangeRedoesOnlyTheRenderWhenTheViewportIsTheSame) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 320, 240));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(9));
    renderer->setViewport(whole(320, 240, 160, 120));
    ASSERT_TRUE(m_handler->waitFor(8));
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 20s));
    m_handler->reset();

    renderer->fireRenderState(filmState());
    ASSERT_TRUE(m_handler->waitFor(8));
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 20s));
    EXPECT_EQ(m_handler->count(6), 0);
    EXPECT_EQ(m_handler->count(9), 0);
    EXPECT_EQ(m_handler->count(10), 0);

    // A viewport only stored is rendered from its source step by the next State.
    m_handler->reset();
    renderer->storeViewport(whole(320, 240, 80, 60));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_handler->count(8), 0);
    renderer->fireRenderState(filmState());
    ASSERT_TRUE(m_handler->waitFor(6));
    ASSERT_TRUE(m_handler->waitFor(8));
    EXPECT_EQ(renderer->getViewportRenderedImage().size(), QSize(80, 60));
}

// Slider moves render the viewport only; the whole image is rendered once per request, always
// in the edit current at the request, and not again while nothing changed.
TEST_F(RendererTest, TheWholeImageIsRenderedOnlyWhenAskedForAndInTheCurrentEdit) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 320, 240));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(9));
    // A viewport of the whole image at its own size renders what the full frame must show.
    renderer->setViewport(whole(320, 240, 320, 240));
    ASSERT_TRUE(m_handler->waitFor(8));
    const auto idle = [&] { return renderer->waitIdle(std::chrono::steady_clock::now() + 20s); };
    ASSERT_TRUE(idle());
    const morvanta::State looks[2] = {filmState(), plainState()};
    QImage rendered[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        m_handler->reset();
        for (int move = 0; move < 3; ++move) {
            renderer->fireRenderState(looks[move == 2 ? i : 1 - i]);
            ASSERT_TRUE(m_handler->waitFor(8, move + 1));
        }
        ASSERT_TRUE(idle());
        EXPECT_EQ(m_handler->count(10), 0);

        renderer->requestFullframeRender();
        renderer->requestFullframeRender();
        ASSERT_TRUE(m_handler->waitFor(10));
        ASSERT_TRUE(idle());
        renderer->requestFullframeRender();
        ASSERT_TRUE(idle());
        EXPECT_EQ(m_handler->count(10), 1);
        rendered[i] = renderer->getFullframeRenderedImage();
        EXPECT_TRUE(samePixels(rendered[i], renderer->getViewportRenderedImage()));
    }
    EXPECT_FALSE(samePixels(rendered[0], rendered[1]));
}

// A photo in the working space is not copied into it: every conversion hands out the pixels the
// loader made.
TEST_F(RendererTest, APhotoInTheWorkingSpaceIsSharedNotCopied) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 320, 240));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(9));
    const cv::Mat first = renderer->getWorkingSource();
    ASSERT_FALSE(first.empty());

    m_handler->reset();
    renderer->fireRasterSource("");
    ASSERT_TRUE(m_handler->waitFor(4));
    EXPECT_EQ(renderer->getWorkingSource().data, first.data);
}

// The sources are shared between the steps and handed out, not copied: a new source profile
// replaces the working source, and neither what was handed out before nor the loaded image the
// conversion starts from is changed by it.
TEST_F(RendererTest, AHandedOutWorkingSourceStaysAsItWasWhenTheSourceChanges) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 320, 240));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(9));
    const cv::Mat before = renderer->getWorkingSource();
    const cv::Mat kept = before.clone();

    m_handler->reset();
    renderer->fireRasterSource("ProPhoto RGB");
    ASSERT_TRUE(m_handler->waitFor(4));
    EXPECT_GT(cv::norm(renderer->getWorkingSource(), kept, cv::NORM_INF), 0.0)
        << "the profile changes nothing";
    EXPECT_EQ(cv::norm(before, kept, cv::NORM_INF), 0.0);

    m_handler->reset();
    renderer->fireRasterSource("sRGB IEC61966-2.1");
    ASSERT_TRUE(m_handler->waitFor(4));
    EXPECT_EQ(cv::norm(renderer->getWorkingSource(), kept, cv::NORM_INF), 0.0);
}

TEST_F(RendererTest, SmallRegionsPassThroughAndLargerOnesAreRendered) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 200, 200));
    const auto renderer = open(path, filmState());
    ASSERT_TRUE(m_handler->waitFor(4));
    for (int side : {50, 51}) {
        SCOPED_TRACE(side);
        m_handler->reset();
        Viewport v = whole(200, 200, side, side);
        v.width = side;
        v.height = side;
        v.norm_width = side / 200.0f;
        v.norm_height = side / 200.0f;
        v.scale = 1.0f;
        renderer->setViewport(v);
        ASSERT_TRUE(m_handler->waitFor(6));
        // A render of the previous viewport can still announce itself after the reset.
        QImage rendered;
        for (int n = 1; n <= 4 && rendered.size() != QSize(side, side); ++n) {
            ASSERT_TRUE(m_handler->waitFor(8, n));
            rendered = renderer->getViewportRenderedImage();
        }
        const QImage source = renderer->getViewportSourceImage();
        ASSERT_EQ(rendered.size(), QSize(side, side));
        EXPECT_EQ(source == rendered, side == 50);
    }
}

TEST_F(RendererTest, AViewportOutsideTheImageIsRefused) {
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 100, 80));
    const auto renderer = open(path, plainState());
    ASSERT_TRUE(m_handler->waitFor(4));
    Viewport v = whole(100, 80, 50, 40);
    v.x = 1;
    LogCapture log;
    renderer->setViewport(v);
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(log.take().find("WARNING [Renderer] Viewport out of bounds. Image: 100 x 80 Rect: "
                              "x= 1 y= 0 w= 100 h= 80"),
              std::string::npos);
    EXPECT_EQ(m_handler->count(6), 0);
}

// The largest difference of one channel between two images of a size.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// The gate resamples the picture into its opening, so each texel of a view at 100 % is read
// from a few texels beside it, past the shown ones at the view's edge; at the photo's edges and
// corners it draws its border and the perforation strips, whose glow reaches into the picture's
// margin. A view at 100 % anywhere shows the written frame's texels up to its edge, but for the
// neighbouring frames above and below the opening (about 90 rows here): they show the picture a
// gate's height away, which the view's engine is not given, and are left out.
TEST_F(RendererTest, AViewAt100PercentShowsTheWrittenFramesTexelsToItsEdge) {
    constexpr int kPhotoWidth = 1800;
    constexpr int kPhotoHeight = 1200;
    // Noise, so that a texel read from the wrong place is seen.
    cv::Mat noise(kPhotoHeight, kPhotoWidth, CV_8UC3);
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const std::string path = write("noise.png", noise);
    morvanta::State gate = plainState();
    gate.overscan.include = true;
    gate.overscan.enabled = true;
    const auto renderer = open(path, gate);
    ASSERT_TRUE(m_handler->waitFor(9));
    renderer->requestFullframeRender();
    // The first render may build the device's program.
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 120s));
    ASSERT_EQ(m_handler->count(10), 1);
    const QImage frame = renderer->getFullframeRenderedImage();
    ASSERT_EQ(frame.size(), QSize(kPhotoWidth, kPhotoHeight));
    constexpr int w = 240;
    constexpr int h = 160;
    constexpr int kNeighbour = 90;
    const struct {
        const char* where;
        QRect shown;
        // The rows compared, within the view.
        int first = 0;
        int last = -1;
    } cases[] = {
        {"the opening's centre", QRect(900, 600, 180, 120)},
        {"near the opening's corner", QRect(300, 180, 200, 140)},
        {"top left", QRect(0, 0, w, h)},
        {"top", QRect((kPhotoWidth - w) / 2, 0, w, h), kNeighbour},
        {"right", QRect(kPhotoWidth - w, (kPhotoHeight - h) / 2, w, h)},
        {"bottom", QRect((kPhotoWidth - w) / 2, kPhotoHeight - h, w, h), 0, h - kNeighbour},
        {"left", QRect(0, (kPhotoHeight - h) / 2, w, h)},
        {"bottom right", QRect(kPhotoWidth - w, kPhotoHeight - h, w, h)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const QRect shown = c.shown;
        Viewport v;
        v.image_width = kPhotoWidth;
        v.image_height = kPhotoHeight;
        v.x = shown.x();
        v.y = shown.y();
        v.width = shown.width();
        v.height = shown.height();
        v.norm_x = static_cast<float>(shown.x()) / kPhotoWidth;
        v.norm_y = static_cast<float>(shown.y()) / kPhotoHeight;
        v.norm_width = static_cast<float>(shown.width()) / kPhotoWidth;
        v.norm_height = static_cast<float>(shown.height()) / kPhotoHeight;
        v.target_width = shown.width();
        v.target_height = shown.height();
        v.scale = 1.0f;
        m_handler->reset();
        renderer->setViewport(v);
        ASSERT_TRUE(m_handler->waitFor(8));
        ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 20s));
        const QImage view = renderer->getViewportRenderedImage();
        ASSERT_EQ(view.size(), shown.size());
        const int last = c.last < 0 ? shown.height() : c.last;
        const QRect rows(0, c.first, shown.width(), last - c.first);
        EXPECT_LE(largestDifference(view.copy(rows), frame.copy(rows.translated(shown.topLeft()))),
                  1);
    }
}

// A loader whose load takes a while, so the renderer is destroyed while the step runs.
class SlowLoader : public UniLoader {
public:
    SlowLoader(std::atomic<bool>& finished)
        : UniLoader("slow", nullptr)
        , m_finished(finished) {}
    void load() override {
        std::this_thread::sleep_for(300ms);
        m_finished = true;
    }

private:
    std::atomic<bool>& m_finished;
};

TEST_F(RendererTest, DestructionWaitsForABusyStep) {
    std::atomic<bool> finished{false};
    {
        auto renderer = std::make_shared<Renderer>(std::make_shared<SlowLoader>(finished), "slow",
                                                   1, nullptr, morvanta::test::testIccProfiles(),
                                                   m_guard, morvanta::test::catalogue());
        renderer->fireLoad(EditSettings());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(finished);
}

// A loader that gives a fixed picture once the test opens its gate.
class GatedLoader : public UniLoader {
public:
    GatedLoader(cv::Mat picture, std::shared_future<void> gate)
        : UniLoader("gated", nullptr)
        , m_picture(std::move(picture))
        , m_gate(std::move(gate)) {}
    void load() override {
        m_gate.wait();
        m_image = m_picture;
    }

private:
    cv::Mat m_picture;
    std::shared_future<void> m_gate;
};

// The steps read what their request captured on the asking thread: the window moving to another
// screen while the load runs reaches none of the renders that load leads to, and no step
// captures anything itself. The next request takes the new values.
TEST_F(RendererTest, StepsReadTheSnapshotOfTheirRequestNotTheLiveValues) {
    std::mutex mutex;
    RenderSnapshot live;
    live.devicePixelRatio = 1.25f;
    std::vector<std::thread::id> callers;
    const auto capture = [&] {
        const std::lock_guard lock(mutex);
        callers.push_back(std::this_thread::get_id());
        return live;
    };
    std::promise<void> gate;
    const auto renderer = std::make_shared<Renderer>(
        std::make_shared<GatedLoader>(morvanta::test::bgrRamp(CV_8UC3, 320, 240),
                                      gate.get_future().share()),
        "gated", 1, m_handler, morvanta::test::testIccProfiles(), m_guard,
        morvanta::test::catalogue(), capture);
    EditSettings settings;
    settings.state = plainState();
    renderer->fireLoad(settings);
    {
        const std::lock_guard lock(mutex);
        live.devicePixelRatio = 3.0f;
        live.displayProfile = morvanta::test::testIccProfiles().findBuiltinProfile("ProPhoto RGB");
        ASSERT_NE(live.displayProfile, nullptr);
    }
    gate.set_value();
    ASSERT_TRUE(m_handler->waitFor(9));
    renderer->requestFullframeRender();
    ASSERT_TRUE(m_handler->waitFor(10));
    const QImage working = mat_to_qimage(renderer->getWorkingSource(), 1.0f);
    const QImage shown = renderer->getFullframeSourceImage();
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 1.25);
    EXPECT_DOUBLE_EQ(renderer->getFullframeRenderedImage().devicePixelRatio(), 1.25);
    // Shown through the working profile, as no display profile was captured.
    EXPECT_TRUE(samePixels(shown, working));
    EXPECT_EQ(renderer->snapshot().devicePixelRatio, 1.25f);

    m_handler->reset();
    renderer->refreshDisplay();
    ASSERT_TRUE(m_handler->waitFor(9));
    const QImage moved = renderer->getFullframeSourceImage();
    EXPECT_DOUBLE_EQ(moved.devicePixelRatio(), 3.0);
    EXPECT_FALSE(samePixels(moved, working));
    renderer->shutdown();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(callers.size(), 3u); // the construction, the load and the refresh
    for (const std::thread::id caller : callers) {
        EXPECT_EQ(caller, std::this_thread::get_id());
    }
}

TEST_F(RendererTest, ARawFileHasNoLoaderAndRendersNothing) {
    Renderer renderer(nullptr, "photo.NEF", 2, m_handler, morvanta::test::testIccProfiles(),
                      m_guard, morvanta::test::catalogue());
    renderer.fireLoad(EditSettings());
    renderer.setViewport(whole(10, 10, 10, 10));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(renderer.getWorkingSource().empty());
    EXPECT_EQ(renderer.kind(), 2);
    EXPECT_EQ(m_handler->count(4), 0);
}

TEST_F(RendererTest, ALoadThatGivesNoPictureIsAnnouncedWithItsReason) {
    const std::string photo = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 64, 48));
    const std::string notes = writeBytes("notes.png", "not a picture");
    const struct {
        const char* name;
        std::shared_ptr<UniLoader> loader;
        std::string path;
        std::string message;
    } rows[] = {
        {"the decoder fails", makeLoader(notes, nullptr, false, morvanta::test::testIccProfiles()),
         notes,
         "notes.png cannot be opened: the file is not an image: it is not a JPEG, PNG or TIFF "
         "file."},
        {"the decoder throws", std::make_shared<ThrowingLoader>(photo, nullptr), photo,
         "photo.png cannot be opened: the image is damaged or incomplete."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_handler->reset();
        Renderer renderer(row.loader, row.path, 1, m_handler, morvanta::test::testIccProfiles(),
                          m_guard, morvanta::test::catalogue());
        renderer.fireLoad(EditSettings());
        ASSERT_TRUE(m_handler->waitFor(1));
        renderer.shutdown();
        EXPECT_EQ(m_handler->failure, row.message);
        EXPECT_TRUE(renderer.getWorkingSource().empty());
        EXPECT_EQ(m_handler->count(4), 0);
    }
}

} // namespace

// Holds the viewport run inside its source display step (6) until the test has made a newer
// request, so the render after it is stale before its first stage.
class HoldingHandler : public RecordingHandler {
public:
    void handle_RendererGotViewported_DisplayICC(Renderer* r) override {
        RecordingHandler::handle_RendererGotViewported_DisplayICC(r);
        if (m_hold.exchange(false)) {
            m_inside.set_value();
            m_released.get_future().wait();
        }
    }
    void hold() { m_hold = true; }
    void waitInside() { m_inside.get_future().wait(); }
    void release() { m_released.set_value(); }

private:
    std::atomic<bool> m_hold{false};
    std::promise<void> m_inside;
    std::promise<void> m_released;
};

TEST_F(RendererTest, ARenderOvertakenByANewerRequestShowsNothingOfItsOwn) {
    const auto handler = std::make_shared<HoldingHandler>();
    const std::string path = write("photo.png", morvanta::test::bgrRamp(CV_8UC3, 320, 240));
    morvanta::State lighter = filmState();
    lighter.print_options.exposure = 0.8f;
    const auto renderer = open(path, filmState(), handler);
    ASSERT_TRUE(handler->waitFor(4));
    renderer->setViewport(whole(320, 240, 160, 120));
    ASSERT_TRUE(handler->waitFor(8));
    const QImage before = renderer->getViewportRenderedImage();
    handler->reset();
    renderer->fireRenderState(lighter);
    ASSERT_TRUE(handler->waitFor(8));
    const QImage after = renderer->getViewportRenderedImage();
    ASSERT_NE(before, after) << "the print exposure changes nothing";
    renderer->fireRenderState(filmState());
    ASSERT_TRUE(handler->waitFor(8, 2));
    ASSERT_EQ(renderer->getViewportRenderedImage(), before);

    LogCapture log;
    handler->reset();
    handler->hold();
    renderer->refreshDisplay();
    handler->waitInside();
    renderer->fireRenderState(lighter);
    handler->release();
    ASSERT_TRUE(handler->waitFor(8));
    ASSERT_TRUE(renderer->waitIdle(std::chrono::steady_clock::now() + 20s));
    // The render for the refresh stopped unseen; only the newer look was shown.
    EXPECT_EQ(handler->count(8), 1);
    EXPECT_EQ(renderer->getViewportRenderedImage(), after);
    const std::string text = log.take();
    EXPECT_EQ(morvanta::test::countOf(text, "filmProcess viewported: stopped by a newer request"),
              1)
        << text;
}
