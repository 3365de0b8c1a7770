// The edit manager over a recording renderer: one emission per change with its render level,
// the renderer call each level makes, notify = false, the tool locks across a preset, results of
// a replaced renderer, the thumbnail timer, throwing observers, undo through the manager and
// shut-down.
#include "app/background_workers.h"
#include "app/edit_manager.h"
#include "app/processing_guard.h"
#include "app/settings_store.h"
#include "app/ui_state_manager.h"
#include "platform/core_assets_manager.h"
#include "platform/data_paths.h"
#include "temp_data_root.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Qt allows one application object per process, and it keeps references to argc and argv, so all
// of them are static. The object is made on the first call and not deleted here.
QApplication& application() {
    static int argc = 1;
    static char name[] = "app_edit_manager_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Keeps turning the event loop for the whole of `ms`, with no early exit, so a test can also show
// that nothing more arrives. The last pass may run a few milliseconds over.
void processEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Each fire call appends a word to `calls` in order of arrival, so a test compares the whole
// sequence and an extra call fails it too. storeEdit records nothing and so does not show up in
// those comparisons.
class RecordingRenderer : public EditRenderer {
public:
    void fireLoad(const EditSettings&) override { calls.push_back("load"); }
    void fireRawProcess(const EditSettings&) override { calls.push_back("raw"); }
    void fireCrop(CropSettings) override { calls.push_back("crop"); }
    void fireRasterSource(const std::string& name) override { calls.push_back("raster " + name); }
    void fireRenderState(const morvanta::State&) override { calls.push_back("state"); }
    void storeEdit(const CropSettings&, const morvanta::State&) override {}
    // The source is reported as locked on purpose: the test of renderer results expects the name
    // to reach the context but the lock to stay off.
    EditSettings getEditSettings() const override {
        EditSettings settings;
        settings.source = {"Loaded Profile", true};
        return settings;
    }
    QSize workingSourceSize() const override { return {}; }
    void stop() override { calls.push_back("stop"); }
    // Answers at once and ignores the deadline. With `idle` false it plays a renderer whose render
    // outlasts the wait, which the manager then counts in unfinished_renderers().
    bool waitIdle(std::chrono::steady_clock::time_point) override {
        calls.push_back("wait");
        return idle;
    }

    std::vector<std::string> calls;
    bool idle = true;
};

class Host final : public EditManagerHost {
public:
    // The host keeps a second reference in `last`, so a test that checks whether the manager
    // released the renderer must reset `last` first.
    std::shared_ptr<EditRenderer> createRenderer(const std::string& path, const EditSettings&,
                                                 bool sixteenBit) override {
        paths.push_back(path);
        this->sixteenBit = sixteenBit;
        last = make ? make() : std::make_shared<RecordingRenderer>();
        return last;
    }
    std::optional<morvanta::State> loadLastState() override { return lastState; }
    bool sendThumbnailSource(EditRenderer&) override {
        ++thumbnails;
        return true;
    }

    std::vector<std::string> paths;
    bool sixteenBit = false;
    // Empty means a plain RecordingRenderer; a test sets it to put a subclass in the manager's
    // hands.
    std::function<std::shared_ptr<RecordingRenderer>()> make;
    std::shared_ptr<RecordingRenderer> last;
    std::optional<morvanta::State> lastState;
    int thumbnails = 0;
};

class EditManagerTest : public morvanta::test::TempDataRoot {
protected:
    // The order matters: the application must exist before the QWidget, and the manager is built
    // last because it is given the UI state, history, host, guard and films.
    void SetUp() override {
        TempDataRoot::SetUp();
        application();
        ui = std::make_unique<UIStateManager>(store);
        window = std::make_unique<QWidget>();
        ui->setMainWindow(window.get());
        // The history reads its time from `now`, so a test moves time by adding to it and need not
        // sleep.
        history = std::make_unique<UndoHistory>([this] { return now; });
        now += 10s; // the opening comes after a quiet interval
        host = std::make_shared<Host>();
        films = std::make_unique<morvanta::platform::CoreAssetsManager>(
            morvanta::platform::userContainerId);
        // The subscription follows at once, before an image is opened, so the emission of the
        // opening is recorded as well.
        manager = std::make_unique<EditManager>(*ui, *history, host, guard, *films);
        subscriptions.add(manager->settingsObservable().subscribe(
            [this](const EditSettings& settings) { emitted.push_back(settings); }));
    }
    // Subscriptions end first, since their callbacks write into this fixture. The manager goes
    // before the films, UI state and window it works with.
    void TearDown() override {
        subscriptions.dispose();
        manager.reset();
        films.reset();
        ui.reset();
        window.reset();
        TempDataRoot::TearDown();
    }

    // Opens an image and forgets what the opening itself did.
    RecordingRenderer& open() {
        manager->init_plugin_edit("/pictures/a.png");
        host->last->calls.clear();
        emitted.clear();
        // The reference is good only while `host->last` or the manager holds the renderer; the
        // shut-down tests therefore keep a shared or weak pointer instead.
        return *host->last;
    }

    std::chrono::steady_clock::time_point now{};
    SettingsStore store;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<UIStateManager> ui;
    std::unique_ptr<UndoHistory> history;
    std::shared_ptr<Host> host;
    ProcessingGuard guard;
    std::unique_ptr<morvanta::platform::CoreAssetsManager> films;
    std::unique_ptr<EditManager> manager;
    morvanta::rx::CompositeDisposable subscriptions;
    std::vector<EditSettings> emitted;
};

// Without a context the setters, the preset and the explicit emission must all do nothing, not
// even emit a default edit.
TEST_F(EditManagerTest, NothingHappensBeforeAnImageIsOpen) {
    EXPECT_FALSE(manager->has_current_context());
    manager->set_Grain(morvanta::states::Grain{}, true, true);
    manager->apply_preset(morvanta::State{});
    manager->fire_EditSettings(true);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(manager->currentRecordList(), nullptr);
}

TEST_F(EditManagerTest, OpeningRestoresTheLastStateLoadsAndAnnouncesTheLoad) {
    morvanta::State last;
    last.grain_options.amount.value = 42;
    host->lastState = last;
    // Must be set before the opening, because the bit depth is passed to createRenderer there:
    // preferring 8 bits gives sixteenBit = false.
    store.settings().system.prefer8BitProcessing = true;
    std::vector<int> loads;
    subscriptions.add(
        manager->loadStartedObservable().subscribe([&](int index) { loads.push_back(index); }));
    manager->init_plugin_edit("/pictures/a.png");
    ASSERT_TRUE(manager->has_current_context());
    EXPECT_EQ(host->paths, std::vector<std::string>{"/pictures/a.png"});
    EXPECT_FALSE(host->sixteenBit);
    EXPECT_EQ(host->last->calls, std::vector<std::string>{"load"});
    EXPECT_EQ(manager->current_context().settings.state.grain_options.amount.value, 42);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].level, LOAD);
    EXPECT_EQ(loads, std::vector<int>{0});
    // The opening makes one record, the state that a later undo goes back to.
    EXPECT_EQ(manager->current_context().history.records.size(), 1u);
}

TEST_F(EditManagerTest, AToolChangeEmitsOnceAtRenderStateAndClearsTheFlags) {
    RecordingRenderer& renderer = open();
    morvanta::states::Grain grain;
    grain.amount.value = 7;
    // Moves the history's clock on so that the change stands apart from the opening; the list then
    // grows from 1 record to 2.
    now += 2s;
    manager->set_Grain(grain, true, true);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].level, RENDER_STATE);
    EXPECT_TRUE(emitted[0].skipToolRefresh);
    EXPECT_EQ(emitted[0].state.grain_options.amount.value, 7);
    EXPECT_EQ(renderer.calls, std::vector<std::string>{"state"});
    const EditSettings& stored = manager->current_context().settings;
    // Level and flags describe a single emission. The emitted copy has RENDER_STATE and
    // skipToolRefresh, while the stored settings are back at LOAD with all flags off, so the next
    // emission does not inherit them.
    EXPECT_EQ(stored.level, LOAD);
    EXPECT_FALSE(stored.skipToolRefresh || stored.presetApplied || stored.fromHistory ||
                 stored.viewOnly || stored.reapplyEffectPresets);
    EXPECT_EQ(manager->current_context().history.records.size(), 2u);
}

TEST_F(EditManagerTest, ASilentChangeIsCarriedByTheNextEmission) {
    RecordingRenderer& renderer = open();
    morvanta::states::Vignette vignette;
    vignette.exposure.value = 0.25f;
    // The same two seconds as for a recorded change, so the count staying at 1 is due to the
    // silent write and not to a short interval.
    now += 2s;
    manager->set_Vignette(vignette, false, true);
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_EQ(manager->current_context().history.records.size(), 1u);
    // Nothing of the silent write reaches an emission of another kind, such as an opening.
    EXPECT_EQ(manager->current_context().settings.level, LOAD);
    EXPECT_FALSE(manager->current_context().settings.skipToolRefresh);
    // An emission carries the whole settings, so setting the bloom also delivers the vignette
    // exposure of 0.25 that was written silently before.
    manager->set_Bloom(morvanta::states::Bloom{}, true, true);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].state.vignette_options.exposure.value, 0.25f);
}

// LOAD and the unknown level 7 make no renderer call through set_edit_settings; the "load" call
// seen in the opening test comes from init_plugin_edit.
TEST_F(EditManagerTest, EachLevelMakesItsRendererCall) {
    const struct {
        int level;
        std::vector<std::string> calls;
    } rows[] = {
        {LOAD, {}},
        {RAW_PROCESS, {"raw"}},
        {CROP, {"crop"}},
        {RASTER_SOURCE, {"raster sRGB"}},
        {RENDER_STATE, {"state"}},
        {7, {}},
    };
    RecordingRenderer& renderer = open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        renderer.calls.clear();
        // Works on a copy of the stored settings and changes just the source name and level, so
        // the rows differ only in the level.
        EditSettings settings = manager->current_context().settings;
        settings.source.name = "sRGB";
        settings.level = row.level;
        manager->set_edit_settings(settings, true, false);
        EXPECT_EQ(renderer.calls, row.calls);
    }
    renderer.calls.clear();
    // The profile setter chooses the raster level by itself and hands the new name, not the
    // earlier "sRGB", to the renderer.
    manager->set_InputColorProfile({"Display P3", false}, true, true);
    EXPECT_EQ(renderer.calls, std::vector<std::string>{"raster Display P3"});
}

TEST_F(EditManagerTest, APresetKeepsTheLockedOverscan) {
    open();
    morvanta::states::Overscan current;
    current.id = "current gate";
    manager->set_Overscan(current, true, true);
    // The lock lives in the UI settings, not in the edit, and is set after the current gate is
    // stored, so that gate is the one to be kept.
    ui->settings().settings().ui.editor.tools.overscanLocked = true;
    // Drops the emission of set_Overscan, so that index 0 below is the preset's.
    emitted.clear();

    morvanta::State preset;
    preset.overscan.id = "preset gate";
    preset.grain_options.amount.value = 33;
    // The preset has both members false, yet the emitted state must have them true: these two are
    // not taken from the preset.
    preset.film_damage.period_jitter = false;
    preset.film_damage.freeze = false;
    manager->apply_preset(preset);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].state.overscan.id, "current gate");
    EXPECT_EQ(emitted[0].state.grain_options.amount.value, 33);
    EXPECT_TRUE(emitted[0].state.film_damage.period_jitter);
    EXPECT_TRUE(emitted[0].state.film_damage.freeze);
    EXPECT_TRUE(emitted[0].presetApplied);
    // A preset changes values the tools did not set themselves, so the emission must not tell them
    // to skip their refresh.
    EXPECT_FALSE(emitted[0].skipToolRefresh);
}

TEST_F(EditManagerTest, TheColourHeadAndPrintSettersTouchOnlyTheirMembers) {
    open();
    morvanta::states::Print print;
    print.exposure = 0.5f;
    print.print_density = 9.0f; // not the print tool's
    // Just the value 10 may arrive. The stored minimum stays that of a default Print, so a caller
    // cannot change the range through the setter.
    print.tonal_contrast = {10.0f, -1.0f, 1.0f, 0.0f, 1.0f};
    manager->set_Print(print, true, true);
    const auto& stored = manager->current_context().settings.state.print_options;
    EXPECT_EQ(stored.exposure, 0.5f);
    EXPECT_EQ(stored.print_density, morvanta::states::Print{}.print_density);
    EXPECT_EQ(stored.tonal_contrast.value, 10.0f);
    EXPECT_EQ(stored.tonal_contrast.min, morvanta::states::Print{}.tonal_contrast.min);
}

TEST_F(EditManagerTest, OnlyTheCurrentRenderersResultsAreShown) {
    RecordingRenderer& renderer = open();
    std::vector<int> ready;
    subscriptions.add(
        manager->viewportRenderedReadyObservable().subscribe([&](int i) { ready.push_back(i); }));
    std::vector<int> sources;
    subscriptions.add(
        manager->sourceReadyObservable().subscribe([&](int i) { sources.push_back(i); }));
    // A live renderer that does not belong to the current context, as one that has been replaced
    // would be.
    auto stranger = std::make_shared<RecordingRenderer>();
    manager->handle_RendererGotViewportedRendered_DisplayICC(stranger);
    std::weak_ptr<EditRenderer> released;
    {
        auto gone = std::make_shared<RecordingRenderer>();
        // The owner leaves the scope below, so the weak pointer has expired when it is passed on,
        // like a result that arrives after its renderer is gone.
        released = gone;
    }
    manager->handle_RendererGotViewportedRendered_DisplayICC(released);
    manager->handle_RendererGotViewportedRendered_DisplayICC(host->last);
    manager->handle_RendererGotSource_JustCropped(host->last);
    EXPECT_TRUE(ready.empty()); // posted, not yet delivered
    processEventsFor(20);
    // Three results were handed in, but the stranger's and the expired one's are dropped, which
    // leaves a single index 0.
    EXPECT_EQ(ready, std::vector<int>{0});
    EXPECT_EQ(sources, std::vector<int>{0});
    // The name comes from the renderer's getEditSettings(), whose locked = true is not taken over.
    EXPECT_EQ(manager->current_context().settings.source.name, "Loaded Profile");
    EXPECT_FALSE(manager->current_context().settings.source.locked);
    (void)renderer;
}

TEST_F(EditManagerTest, SourceReadyTwiceRefreshesThePreviewsOnceAfterTheSecond) {
    open();
    // The refresh waits 200 ms after the last source; a coarse timer may fire a little early.
    constexpr qint64 kDelay = 150;
    QElapsedTimer clock;
    clock.start();
    // A round whose two sources lie further apart than the delay (a busy machine) proves
    // nothing and is run again.
    for (int round = 0; round < 5; ++round) {
        // Counts are compared with the start of the round, since earlier rounds may have refreshed
        // already.
        const int before = host->thumbnails;
        const qint64 first = clock.elapsed();
        manager->handle_RendererGotSource_JustCropped(host->last);
        processEventsFor(100);
        const qint64 second = clock.elapsed();
        const int atSecond = host->thumbnails;
        manager->handle_RendererGotSource_JustCropped(host->last);
        // Handler calls are posted, so the loop must turn once for the second source to restart
        // the timer. With sources at 0 and 100 ms the refresh is due near 300 ms, not 200.
        QApplication::processEvents();
        if (second - first >= kDelay) {
            // Lets the refresh of the discarded round happen now; otherwise it would be counted in
            // the next one.
            processEventsFor(400);
            continue;
        }
        EXPECT_EQ(atSecond, before) << "refreshed before the second source";
        QElapsedTimer limit;
        limit.start();
        while (host->thumbnails == before && limit.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_EQ(host->thumbnails, before + 1);
        // Measured from the second source: a timer that was not restarted would fire about 100 ms
        // after it and fail here.
        EXPECT_GE(clock.elapsed() - second, kDelay);
        // Longer than the 200 ms delay, so a separate refresh for either source would have shown
        // up by now.
        processEventsFor(300);
        EXPECT_EQ(host->thumbnails, before + 1);
        return;
    }
    FAIL() << "no round had its two sources within the delay";
}

TEST_F(EditManagerTest, AThrowingObserverNeitherReachesTheSetterNorEndsTheSubject) {
    open();
    // The throwing observer joins the fixture's recording one on the same subject.
    subscriptions.add(manager->settingsObservable().subscribe(
        [](const EditSettings&) { throw std::runtime_error("observer failed"); }));
    EXPECT_NO_THROW(manager->set_Grain(morvanta::states::Grain{}, true, true));
    EXPECT_NO_THROW(manager->set_Bloom(morvanta::states::Bloom{}, true, true));
    // Both emissions reached the recording observer, so the first exception did not end the
    // subject for the others.
    EXPECT_EQ(emitted.size(), 2u);
}

TEST_F(EditManagerTest, UndoRestoresTheEarlierEditWithoutRecordingIt) {
    RecordingRenderer& renderer = open();
    morvanta::states::Grain grain;
    grain.amount.value = 5;
    now += 2s;
    manager->set_Grain(grain, true, true);
    renderer.calls.clear();
    emitted.clear();
    // Called on the history, not on the manager: the restored edit must find its way back through
    // the manager to be emitted and rendered.
    history->undo();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_TRUE(emitted[0].fromHistory);
    EXPECT_FALSE(emitted[0].skipToolRefresh);
    // The older record was made at LOAD: a raster image is restored from the crop.
    EXPECT_EQ(renderer.calls, std::vector<std::string>{"crop"});
    // Undo moves within the list and adds nothing; the newer record stays, which is what lets redo
    // bring back the amount of 5.
    EXPECT_EQ(manager->current_context().history.records.size(), 2u);
    EXPECT_NE(manager->current_context().settings.state.grain_options.amount.value, 5);
    history->redo();
    EXPECT_EQ(manager->current_context().settings.state.grain_options.amount.value, 5);
}

TEST_F(EditManagerTest, ShutDownReleasesTheRendererAndEndsEveryOperation) {
    open();
    std::weak_ptr<RecordingRenderer> renderer = host->last;
    // Gives up the host's reference, so the weak pointer expires only if the manager lets go of
    // its own.
    host->last.reset();
    manager->shutdown();
    EXPECT_TRUE(guard.shuttingDown);
    EXPECT_TRUE(renderer.expired());
    EXPECT_EQ(manager->current_index(), -1);
    EXPECT_FALSE(manager->has_current_context());
    manager->set_Grain(morvanta::states::Grain{}, true, true);
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(history->current_record_list(), nullptr);
}

// A view may still hold the renderer when the program ends: it is stopped all the same, or its
// renders would run on past the device objects.
TEST_F(EditManagerTest, ShutDownStopsARendererThatIsStillHeld) {
    open();
    const std::shared_ptr<RecordingRenderer> held = host->last;
    manager->shutdown();
    // Must stop the test when it fails, because size() - 2 below would wrap round on a shorter
    // list.
    ASSERT_GE(held->calls.size(), 2u);
    // The stop comes before the wait, so that the wait is for a renderer already told to end.
    EXPECT_EQ(held->calls[held->calls.size() - 2], "stop");
    EXPECT_EQ(held->calls.back(), "wait");
    EXPECT_EQ(manager->unfinished_renderers(), 0);
}

// A film render that outlasts the wait still uses its renderer: shut-down goes on without
// freeing it, and tells the program's end.
TEST_F(EditManagerTest, ARendererStillRenderingAfterTheWaitIsKept) {
    open();
    std::weak_ptr<RecordingRenderer> renderer = host->last;
    // Has to be set before the host's reference is dropped in the next line.
    host->last->idle = false;
    host->last.reset();
    manager->shutdown();
    // With the host's reference gone, the renderer lives on only because the shut-down kept it.
    EXPECT_FALSE(renderer.expired());
    EXPECT_EQ(manager->unfinished_renderers(), 1);
    EXPECT_FALSE(manager->has_current_context());
    // Its step ends as a stopped render's does: the process's exit waits for it.
    renderer.lock()->idle = true;
}

// A process-wide object a render reads, as it reads the colour profiles.
struct ProcessObject {
    ~ProcessObject() {
        // Cleared before the callback runs, so a step that is released by the destruction reads
        // false and reports it.
        alive = false;
        if (atDestruction) {
            atDestruction();
        }
    }
    // Written by the destroying thread and read by the render step on its own thread, hence
    // atomic.
    std::atomic<bool> alive{true};
    std::function<void()> atDestruction;
};

// Still in its step at the shut-down's wait; the step reads `read` once released: by a later
// wait for it, or else by that object's destruction.
class SteppingRenderer final : public RecordingRenderer {
public:
    explicit SteppingRenderer(const ProcessObject& read)
        : m_step([this, &read] {
            std::unique_lock lock(m_mutex);
            // The predicate also covers a release that came before this wait began, as well as
            // spurious wake-ups.
            m_wake.wait(lock, [this] { return m_released; });
            if (!read.alive) {
                // Ends the process at once, without destructors or exit handlers, with a code that
                // differs from the 0 the test expects.
                std::_Exit(3);
            }
        }) {}
    // Destroying a std::thread that is still joinable terminates the program, so the step is
    // released and joined first.
    ~SteppingRenderer() override { finish(); }
    bool waitIdle(std::chrono::steady_clock::time_point) override {
        // The first wait, that of the shut-down, reports the renderer as busy. A later one
        // releases the step, joins it and reports it as idle.
        if (++m_waits == 1) {
            return false;
        }
        finish();
        return true;
    }
    // May be called repeatedly, by a wait, by the object's destruction and by the destructor:
    // joinable() is false after the first join.
    void finish() {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        // Comes after the lock's scope has closed, so the woken step can take the mutex straight
        // away.
        m_wake.notify_all();
        if (m_step.joinable()) {
            m_step.join();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    int m_waits = 0;
    // Declared last because members are built in this order: the thread starts at once and uses
    // the mutex, condition and flag above.
    std::thread m_step;
};

// The exit waits for a renderer the shut-down left rendering before it destroys the objects made
// before that shut-down, which its step still reads.
TEST_F(EditManagerTest, TheExitWaitsForALeftRendererBeforeTheObjectsItReadsGo) {
    // This style runs the test program afresh for the child process instead of going on from a
    // bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // `profiles` is made before the shut-down, so anything the shut-down registers for the exit
    // runs before its destructor. If the renderer is waited for there, the step reads alive = true
    // and the code is 0. If not, the destructor clears `alive`, its callback releases the step and
    // the code is 3.
    EXPECT_EXIT(
        {
            static ProcessObject profiles;
            SteppingRenderer* stepping = nullptr;
            host->make = [&] {
                auto renderer = std::make_shared<SteppingRenderer>(profiles);
                stepping = renderer.get();
                return renderer;
            };
            open();
            profiles.atDestruction = [stepping] { stepping->finish(); };
            manager->shutdown();
            ASSERT_EQ(manager->unfinished_renderers(), 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A preview or scope build polls the flag between its steps: shut-down raises it before waiting,
// so the wait lasts one step, not the drain's limit.
TEST_F(EditManagerTest, ShutDownTellsTheWorkersToStopAndWaitsForThem) {
    open();
    // Both flags belong to this stack frame and the job holds references to them, so the job must
    // end before the test returns.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    ASSERT_TRUE(BackgroundWorkers::instance().run([&] {
        started = true;
        while (!guard.shuttingDown) {
            std::this_thread::sleep_for(1ms);
        }
        // Work that goes on after the flag is seen: `ended` is true below only if the shut-down
        // waited for the job and did not merely raise the flag.
        std::this_thread::sleep_for(50ms);
        ended = true;
    }));
    // Makes sure the job is already running, so the shut-down meets a busy worker and not one
    // still to be started.
    while (!started) {
        std::this_thread::yield();
    }
    QElapsedTimer clock;
    clock.start();
    manager->shutdown();
    EXPECT_TRUE(ended);
    // The job needs roughly 50 ms after the flag, so the bound leaves ample room for a slow
    // machine.
    EXPECT_LT(clock.elapsed(), 4000);
}

} // namespace
