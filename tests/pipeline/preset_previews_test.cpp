// Preset previews and their thumbnails on the device: the original without a render, per-size
// sources, the locked records, forty thumbnails that never run more renders than the limit, a
// result made stale by invalidations, and thumbnails destroyed while their picture is on its way.
#include "app/background_workers.h"
#include "app/processing_guard.h"
#include "app/ui_state_manager.h"
#include "gpu/framework/device_manager.h"
#include "pipeline/deferred_image_rendered_preset.h"
#include "pipeline/preset_preview_renderer.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/presets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/log_capture.h"
#include "tests/pipeline/ready_guard.h"
#include "tests/pipeline/test_icc_profiles.h"
#include "tests/support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using morvanta::test::countOf;
using morvanta::test::LogCapture;

using morvanta::testing::waitFor;

// Lends every command queue of the device for its lifetime, so that a preview's engine waits in
// its constructor: its render stays in flight for as long as the test needs.
class DeviceHeld {
public:
    DeviceHeld() {
        auto& device = morvanta::DeviceManager::instance();
        while (device.lentCount() < morvanta::DeviceManager::kMaxLentQueues) {
            m_queues.push_back(device.acquireCommandQueue());
        }
    }
    ~DeviceHeld() { release(); }
    void release() {
        for (const void* queue : m_queues) {
            morvanta::DeviceManager::instance().releaseCommandQueue(queue);
        }
        m_queues.clear();
    }

private:
    std::vector<const void*> m_queues;
};

// Keeps Qt's global pool busy, so a thumbnail's colour conversion waits to start.
class PoolHeld {
public:
    PoolHeld() {
        auto* pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        pool->start([this] { m_release.tryAcquire(1, 10000); });
    }
    ~PoolHeld() {
        m_release.release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }

private:
    QSemaphore m_release;
    int m_threads = 0;
};

DeferredImage::Config smallTile() {
    DeferredImage::Config config;
    config.width = 24;
    config.height = 16;
    config.keepSize = true;
    return config;
}

// The edit manager's side: an open document with a State of its own.
class OpenDocument : public PreviewDocument {
public:
    bool has_current_context() const override { return true; }
    std::optional<EditSettings> current_edit_settings() const override { return settings; }
    EditSettings settings;
};

// The UI state store of this file's previews.
UIStateManager& previewUi() {
    static SettingsStore store;
    static UIStateManager ui(store);
    return ui;
}

// The editor's shipped presets, over that store and the editor's catalogue.
PresetsManager& shippedPresets() {
    static const morvanta::CoreAssetsPresetCatalog catalog(*morvanta::test::catalogue());
    static PresetsManager presets(previewUi(), catalog);
    return presets;
}

std::string aShippedPreset() {
    for (const auto& preset : shippedPresets().get_all_presets()) {
        if (!shippedPresets().is_original_preset(preset.id) &&
            preset.id != PresetsManager::kLastEditsId) {
            return preset.id;
        }
    }
    return {};
}

class PresetPreviews : public ::testing::Test {
protected:
    void SetUp() override {
        m_document = std::make_shared<OpenDocument>();
        m_previews = std::make_unique<PresetPreviewRenderer>(
            shippedPresets(), morvanta::test::testIccProfiles(), m_guard,
            morvanta::test::catalogue(), m_document);
        m_previews->setSource(cv::Mat(1000, 1000, CV_8UC3, cv::Scalar(30, 90, 200)));
    }
    void TearDown() override {
        auto& tools = previewUi().settings().settings().ui.editor.tools;
        tools.sourceLocked = false;
    }
    const std::shared_ptr<ProcessingGuard> m_guard = std::make_shared<morvanta::test::ReadyGuard>();
    std::shared_ptr<OpenDocument> m_document;
    std::unique_ptr<PresetPreviewRenderer> m_previews;
};

TEST_F(PresetPreviews, TheOriginalAndUnknownIdsAnswerAtOnce) {
    PresetPreviewRenderer& previews = *m_previews;
    int calls = 0;
    cv::Mat seen;
    previews.renderPreset(PresetsManager::kOriginalId, QSize(64, 48), [&](const cv::Mat& m) {
        ++calls;
        seen = m;
    });
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seen.type(), CV_32FC4);
    EXPECT_EQ(seen.size(), cv::Size(64, 48));
    EXPECT_NEAR(seen.at<cv::Vec4f>(10, 10)[0], 200.0f / 255.0f, 1e-6);

    previews.renderPreset("no such preset", QSize(64, 48), [&](const cv::Mat& m) {
        ++calls;
        seen = m;
    });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(seen.empty());
}

TEST_F(PresetPreviews, EachSizeIsCutOnceUntilANewSource) {
    PresetPreviewRenderer& previews = *m_previews;
    previews.setSource(cv::Mat(1000, 1000, CV_8UC3, cv::Scalar(1, 2, 3)));
    for (const QSize size : {QSize(64, 48), QSize(96, 96), QSize(64, 48)}) {
        previews.renderPreset(PresetsManager::kOriginalId, size, [](const cv::Mat&) {});
    }
    EXPECT_EQ(previews.sizedSourceCount(), 2u);
    previews.setSource(cv::Mat(1000, 1000, CV_8UC3, cv::Scalar(4, 5, 6)));
    EXPECT_EQ(previews.sizedSourceCount(), 0u);
}

TEST_F(PresetPreviews, LockedRecordsStayTheDocumentsAndTheGlowShrinks) {
    const std::string id = aShippedPreset();
    ASSERT_FALSE(id.empty());
    const auto preset = shippedPresets().find_preset(id);
    ASSERT_TRUE(preset.has_value());
    m_document->settings.state.input.enabled = !preset->state.input.enabled;
    m_document->settings.state.input.space_active = !preset->state.input.space_active;

    PresetPreviewRenderer& previews = *m_previews;
    const auto unlocked = previews.previewState(id);
    ASSERT_TRUE(unlocked.has_value());
    EXPECT_EQ(unlocked->input.enabled, preset->state.input.enabled);

    previewUi().settings().settings().ui.editor.tools.sourceLocked = true;
    const auto locked = previews.previewState(id);
    EXPECT_EQ(locked->input.enabled, m_document->settings.state.input.enabled);
    EXPECT_EQ(locked->input.space_active, m_document->settings.state.input.space_active);
    EXPECT_FLOAT_EQ(locked->grain_options.amount.value,
                    preset->state.grain_options.amount.value * 0.07f);
    EXPECT_FLOAT_EQ(locked->bloom_options.impact.value,
                    preset->state.bloom_options.impact.value * 0.1f);
    EXPECT_FLOAT_EQ(locked->halation_options.opacity.max,
                    preset->state.halation_options.opacity.max);
    EXPECT_FALSE(previews.previewState("no such preset").has_value());
}

TEST_F(PresetPreviews, ThumbnailsAskForDevicePixels) {
    DeferredImage::Config config;
    config.width = 96;
    config.height = 96;
    config.keepSize = true;
    DeferredImage_Rendered_Preset thumbnail(PresetsManager::kOriginalId, config, *m_previews);
    // Without a main window the device pixel ratio is 2.
    EXPECT_EQ(thumbnail.renderSize(), QSize(192, 192));
}

TEST_F(PresetPreviews, FortyThumbnailsNeverRenderMoreThanTheLimit) {
    const std::string id = aShippedPreset();
    ASSERT_FALSE(id.empty());
    const DeferredImage::Config config = smallTile();
    QWidget panel;
    std::vector<DeferredImage_Rendered_Preset*> thumbnails;
    for (int i = 0; i < 40; ++i) {
        auto* thumbnail = new DeferredImage_Rendered_Preset(id, config, *m_previews);
        thumbnail->setParent(&panel);
        thumbnail->move(0, i * 16);
        thumbnails.push_back(thumbnail);
    }
    panel.resize(24, 40 * 16);
    panel.show();
    PresetPreviewRenderer& previews = *m_previews;
    const auto images = [&thumbnails] {
        return std::count_if(thumbnails.begin(), thumbnails.end(),
                             [](const DeferredImage_Rendered_Preset* t) { return t->hasImage(); });
    };
    int most = 0;
    QElapsedTimer clock;
    clock.start();
    // Three seconds of renders, and on until the first picture: the process's first render may
    // build and warm up a changed device program first, which takes long on a busy machine.
    while ((clock.elapsed() < 3000 || images() == 0) && clock.elapsed() < 180000 &&
           images() < static_cast<std::ptrdiff_t>(thumbnails.size())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        most = std::max(most, previews.busy());
    }
    EXPECT_LE(most, 1);
    EXPECT_GT(images(), 0);
    // Invalidate everything and close the panel while renders are in flight.
    for (auto* thumbnail : thumbnails) {
        thumbnail->invalidate();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    // Shut-down waits for the preview still running; it posts nothing to the closed panel.
    EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(5000));
}

TEST_F(PresetPreviews, TwoInvalidationsInFlightDropTheFirstResult) {
    const std::string id = aShippedPreset();
    ASSERT_FALSE(id.empty());
    PresetPreviewRenderer& previews = *m_previews;
    LogCapture log;
    DeferredImage_Rendered_Preset thumbnail(id, smallTile(), *m_previews);
    int ready = 0;
    QObject::connect(&thumbnail, &DeferredImage::ready, [&] { ++ready; });
    {
        DeviceHeld device;
        thumbnail.show();
        ASSERT_TRUE(waitFor([&] { return previews.busy() == 1; }, 3000));
        thumbnail.invalidate();
        thumbnail.invalidate();
    }
    ASSERT_TRUE(waitFor([&] { return thumbnail.hasImage(); }, 300000));
    EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(5000));
    QCoreApplication::processEvents();
    // The first render was asked for before both invalidations: it is never shown, and one new
    // render replaces it.
    EXPECT_EQ(ready, 1);
    const std::string text = log.take();
    EXPECT_EQ(countOf(text, "renderState:"), 2) << text;
}

TEST_F(PresetPreviews, AThumbnailDestroyedBeforeItsPictureArrivesIsLeftAlone) {
    const std::string id = aShippedPreset();
    ASSERT_FALSE(id.empty());
    PresetPreviewRenderer& previews = *m_previews;
    // While the preview renders, and while the rendered picture waits for its colour conversion.
    for (const bool rendering : {true, false}) {
        SCOPED_TRACE(rendering ? "rendering" : "converting");
        auto* thumbnail = new DeferredImage_Rendered_Preset(id, smallTile(), *m_previews);
        auto device = std::make_unique<DeviceHeld>();
        auto pool = rendering ? nullptr : std::make_unique<PoolHeld>();
        thumbnail->show();
        ASSERT_TRUE(waitFor([&] { return previews.busy() == 1; }, 3000));
        if (!rendering) {
            device.reset();
            // The picture is in the widget and its conversion has not run. The limit only
            // bounds a failure: a pass on another driver variant may build its program first.
            ASSERT_TRUE(waitFor([&] { return thumbnail->statusText().isEmpty(); }, 300000));
            ASSERT_FALSE(thumbnail->hasImage());
        }
        delete thumbnail;
        device.reset();
        pool.reset();
        EXPECT_TRUE(BackgroundWorkers::instance().waitForDrain(300000));
        // Whatever the render or the conversion posted finds no widget.
        QCoreApplication::processEvents();
        EXPECT_EQ(previews.busy(), 0);
    }
}

TEST_F(PresetPreviews, AtShutDownARunningPreviewStopsAtItsNextStep) {
    PresetPreviewRenderer& previews = *m_previews;
    auto& workers = BackgroundWorkers::instance();
    int calls = 0;
    {
        DeviceHeld device;
        previews.renderState(cv::Mat(16, 16, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 1.0)),
                             morvanta::State(), [&](const cv::Mat&) { ++calls; });
        // Counted from the start, before its thread runs.
        EXPECT_EQ(workers.count(), 1);
        // Time for the thread to pass its first look at the flag and wait for the device.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_guard->shuttingDown = true;
    }
    EXPECT_TRUE(workers.waitForDrain(5000));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(previews.busy(), 0);
}

} // namespace
