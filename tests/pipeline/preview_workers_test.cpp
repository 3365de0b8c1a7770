// A preview render counts as a background worker from the moment it is asked for, so a shut-down
// right after cannot miss a thread that has not yet begun.
#include "app/background_workers.h"
#include "app/ui_state_manager.h"
#include "pipeline/preset_preview_renderer.h"
#include "presets/core_assets_preset_catalog.h"
#include "presets/presets_manager.h"
#include "tests/gpu/support/gpu_test_support.h"
#include "tests/pipeline/plain_state.h"
#include "tests/pipeline/ready_guard.h"
#include "tests/pipeline/test_icc_profiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// Holds the render's callback on a future, so the worker cannot finish and leave the count before
// the test has read it.
TEST(PreviewWorkers, ARenderIsCountedBeforeItsThreadRuns) {
    auto& workers = BackgroundWorkers::instance();
    // The registry is one instance for the whole process, so a worker left from an earlier test
    // would make the 1 expected below wrong.
    ASSERT_EQ(workers.count(), 0);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> called = false;
    SettingsStore store;
    UIStateManager ui(store);
    const morvanta::CoreAssetsPresetCatalog catalog(*morvanta::test::catalogue());
    PresetsManager presets(ui, catalog);
    PresetPreviewRenderer previews(presets, morvanta::test::testIccProfiles(),
                                   std::make_shared<morvanta::test::ReadyGuard>(),
                                   morvanta::test::catalogue());
    // The callback captures locals by reference, so they must outlive the worker; the drain below
    // waits for that.
    previews.renderState(cv::Mat(8, 8, CV_32FC4, cv::Scalar(0.5, 0.5, 0.5, 1.0)),
                         morvanta::test::plainState(), [&](const cv::Mat&) {
                             called = true;
                             released.wait();
                         });
    // Read with no wait for the thread to start: a count raised only inside the thread could still
    // be 0 here.
    EXPECT_EQ(workers.count(), 1);
    // Must come before the drain, which otherwise would wait on a callback that is itself waiting.
    release.set_value();
    ASSERT_TRUE(workers.waitForDrain(20000));
    EXPECT_TRUE(called);
}

} // namespace
