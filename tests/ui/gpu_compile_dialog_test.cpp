// The GPU compile dialog and the program build behind it, offscreen, with the editor's settings
// store and logger, on the real device in a temporary data root.
#include "app/app_device_manager_host.h"
#include "app/logger.h"
#include "app/settings_store.h"
#include "app/style_sheet.h"
#include "gpu/framework/device_manager.h"
#include "platform/data_paths.h"
#include "test_application.h"
#include "ui/gpu_compile_dialog.h"
#include "ui/gpu_compile_waiter.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using morvanta::DeviceEntry;
using morvanta::DeviceManager;
using morvanta::ErrorCode;

QApplication& application() {
    return testApplication();
}

// Labels are addressed by their order among the dialog's children: 0 is the message, 1 the dots, 2
// the current stage. A missing index yields a marker text, so the comparison fails readably
// instead of dereferencing null.
QString labelText(const GpuCompileDialog& dialog, int index) {
    const auto labels = dialog.findChildren<QLabel*>();
    return labels.value(index) ? labels.value(index)->text() : "<no label>";
}

// Finds the dialog from outside, since the code under test creates it and hands out no pointer.
// Hidden dialogs are skipped, so a result means that the dialog is really on show.
GpuCompileDialog* shownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<GpuCompileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Counts hidden dialogs too, unlike shownDialog. Pending deleteLater calls are delivered first,
// because a closed dialog would otherwise still be counted until an event loop ran.
int dialogCount() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<GpuCompileDialog*>(widget) != nullptr;
    }
    return count;
}

TEST(GpuCompileDialog, TitleTextAndDots) {
    application();
    const auto progress = std::make_shared<morvanta::LatestBuildProgress>();
    GpuCompileDialog dialog(progress);
    EXPECT_EQ(dialog.windowTitle(), "Please wait");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.property("class").toString(), "dialog");
    EXPECT_FALSE(sharedStyleSheet().isEmpty());
    EXPECT_EQ(dialog.styleSheet(), sharedStyleSheet());
    EXPECT_EQ(labelText(dialog, 0), "Please wait while Morvanta prepares GPU cache");
    EXPECT_EQ(labelText(dialog, 1), "");
    EXPECT_EQ(labelText(dialog, 2), "Compiling the GPU program");
    const auto* timer = dialog.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);

    // One to nine dots, then empty, then one again: a cycle of ten ticks.
    const QStringList expected = {".",       "..",       "...",       "....", ".....", "......",
                                  ".......", "........", ".........", "",     "."};
    for (const QString& dots : expected) {
        // Ticks are called by name instead of waiting a second for each. No event loop runs
        // meanwhile, so the real timer can't add a tick of its own. invokeMethod returns false if
        // the method is not known to Qt's meta-object system, hence the ASSERT.
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "handleTimerTick"));
        EXPECT_EQ(labelText(dialog, 1), dots);
    }
    // The program's parts, then the warm-up's steps, as they are reported.
    const struct {
        // Done, total, and a flag that picks the wording: {5, 16, true} shows program parts, {3,
        // 17, false} shows kernels.
        morvanta::BuildProgress progress;
        const char* shown;
    } stages[] = {{{0, 16, true}, "GPU program: 0 of 16 parts"},
                  {{5, 16, true}, "GPU program: 5 of 16 parts"},
                  {{3, 17, false}, "Preparing kernels: 3 of 17"}};
    for (const auto& stage : stages) {
        // Storing alone changes nothing on screen; the dialog picks up the latest value at its
        // next tick.
        progress->store(stage.progress);
        ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "handleTimerTick"));
        EXPECT_EQ(labelText(dialog, 2), stage.shown);
    }

    // The message on one line, whatever the style sheet's font.
    dialog.show();
    const auto* message = dialog.findChildren<QLabel*>().value(0);
    // The label must be at least as wide as its text and less than two text lines high, which
    // together rule out clipping and wrapping.
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(message->text()));
    EXPECT_LT(message->height(), 2 * message->fontMetrics().height());
}

// The real back end; a build can be held until the test lets it go, or made to throw.
class HeldBackend : public morvanta::DeviceManagerBackend {
public:
    std::vector<DeviceEntry> devices() override { return m_real->devices(); }
    const void* get_command_queue(std::int64_t id) override {
        return m_real->get_command_queue(id);
    }
    void return_command_queue(const void* queue) override { m_real->return_command_queue(queue); }
    bool has_program_cache(const void* queue, const std::string& text) override {
        return m_real->has_program_cache(queue, text);
    }
    bool build_program_cache(const void* queue, const std::string& text,
                             const morvanta::BuildProgressReport& report) override {
        // Counted before the hold and the failure, so builds is the number of attempts, not of
        // successes.
        ++builds;
        if (hold) {
            // The wait is bounded: if no dialog ever shows, the test fails after 30 seconds
            // instead of hanging. A promise gives out its future only once, so a held backend
            // serves a single build.
            EXPECT_EQ(release.get_future().wait_for(std::chrono::seconds(30)),
                      std::future_status::ready);
        }
        // Checked after the hold, so a failing build also keeps the dialog up first. It throws
        // before the real backend is reached, so nothing is compiled or cached.
        if (fail) {
            throw std::runtime_error("Unable to build OpenCL program: held to fail");
        }
        return m_real->build_program_cache(queue, text, report);
    }

    // Atomic because the build can run on another thread than the test that reads the count. The
    // plain flags below are set before selectDevice starts a build.
    std::atomic<int> builds = 0;
    bool hold = false;
    bool fail = false;
    std::promise<void> release;

private:
    std::shared_ptr<morvanta::DeviceManagerBackend> m_real =
        morvanta::makeOpenCLDeviceManagerBackend();
};

// Gives each test its own data root, store, backend and manager, so every test starts with an
// empty program cache and must build.
class CompileFlow : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        m_root = fs::temp_directory_path() /
                 ("morvanta-compile-" + std::to_string(std::random_device{}()));
        // The root must be in place before the store and the manager are created, since they write
        // the settings file and the cache below it.
        setenv("MORVANTA_USER_LOCAL", m_root.c_str(), 1);
        morvanta::platform::initDataPaths();
        m_store = std::make_unique<SettingsStore>();
        m_backend = std::make_shared<HeldBackend>();
        m_manager = std::make_unique<DeviceManager>(
            m_backend, std::make_shared<AppDeviceManagerHost>(*m_store),
            std::make_shared<GpuCompileWaiter>());
        // These tests need a real device: without one, SetUp fails here and the test body is not
        // run.
        ASSERT_TRUE(m_manager->isSelectedDeviceAvailable()) << "no OpenCL device";
    }
    void TearDown() override {
        // The manager goes before the store that its host was built on, and both go before the
        // folder they write to.
        m_manager.reset();
        m_store.reset();
        fs::remove_all(m_root);
        // Whatever the process-wide objects write later goes into the build tree, not a stray
        // temporary folder.
        setenv("MORVANTA_USER_LOCAL", MORVANTA_TEST_DATA_ROOT, 1);
        morvanta::platform::initDataPaths();
    }

    std::string deviceId() const { return m_store->settings().system.deviceId; }

    // Runs `inside` in the dialog's event loop once it shows, then lets the build go.
    void whileShown(std::function<void(GpuCompileDialog&)> inside) {
        m_backend->hold = true;
        // Held by the fixture: a closure that owned itself would never be freed.
        m_poll = [this, inside] {
            if (GpuCompileDialog* dialog = shownDialog()) {
                m_seen = true;
                inside(*dialog);
                // Released after `inside` returns, so the build is certainly still running while
                // `inside` looks at the dialog.
                m_backend->release.set_value();
            } else {
                QTimer::singleShot(10, [this] { m_poll(); });
            }
        };
        QTimer::singleShot(0, [this] { m_poll(); });
    }

    fs::path m_root;
    std::unique_ptr<SettingsStore> m_store;
    std::shared_ptr<HeldBackend> m_backend;
    std::unique_ptr<DeviceManager> m_manager;
    // Lets a test tell that the dialog really appeared; without it, the checks in `inside` could
    // be skipped unnoticed.
    bool m_seen = false;
    std::function<void()> m_poll;
};

TEST_F(CompileFlow, TheDialogShowsWhileTheBuildRunsAndNotOnceCached) {
    // The construction chose the device and wrote the settings file at once.
    EXPECT_TRUE(fs::is_regular_file(m_root / "morvanta" / morvanta::platform::appGroupId /
                                    "morvanta_settings.json"));
    whileShown([](GpuCompileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Please wait");
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
    });
    // Returns only when the build is over and the dialog closed, so the checks below need no
    // waiting.
    EXPECT_EQ(m_manager->selectDevice(deviceId()).code.value(), 0);
    EXPECT_TRUE(m_seen);
    EXPECT_EQ(m_backend->builds, 1);
    // Zero means that the queue borrowed for the build was given back.
    EXPECT_EQ(m_manager->lentCount(), 0);
    EXPECT_EQ(dialogCount(), 0); // deleted on close
    EXPECT_FALSE(fs::is_empty(morvanta::platform::gpuCacheDirPath()));

    EXPECT_EQ(m_manager->selectDevice(deviceId()).code.value(), 0);
    // Still 1: the second selection found the program in the cache. A further build would also
    // fail on the promise, whose future is already taken.
    EXPECT_EQ(m_backend->builds, 1);
    EXPECT_EQ(dialogCount(), 0);
    // The cached program is loaded on a thread that holds a queue meanwhile.
    m_manager->waitForProgramLoad();
    // Checked only after the load has finished, as the loading thread may hold a queue until then.
    EXPECT_EQ(m_manager->lentCount(), 0);
}

TEST_F(CompileFlow, AFailedBuildIsLoggedAndReturnedAndGivesTheQueueBack) {
    m_backend->fail = true;
    // The empty action only waits for the dialog and lets the build go on to its failure.
    whileShown([](GpuCompileDialog&) {});
    // The logger is switched on just for this call and its output captured from stdout, then
    // switched off so that later tests stay quiet.
    Logger::instance().setEnabled(true);
    testing::internal::CaptureStdout();
    const morvanta::Error error = m_manager->selectDevice(deviceId());
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::instance().setEnabled(false);

    EXPECT_TRUE(m_seen);
    EXPECT_EQ(error.code, ErrorCode::failed);
    // The text of the exception thrown on the build's thread must reach the caller unchanged.
    EXPECT_EQ(error.message(), "Unable to build OpenCL program: held to fail");
    EXPECT_NE(printed.find("*ERROR* [Device Man] GPU cache compile failed (background): Unable "
                           "to build OpenCL program: held to fail "),
              std::string::npos)
        << printed;
    // The failure is logged twice: once with its cause, marked as background, and once when the
    // whole compile finishes.
    EXPECT_NE(printed.find("*ERROR* [Device Man] GPU cache compile finished with error "),
              std::string::npos);
    EXPECT_EQ(m_manager->lentCount(), 0);
    EXPECT_TRUE(fs::is_empty(morvanta::platform::gpuCacheDirPath()));
}

TEST_F(CompileFlow, ClosingTheDialogEarlyStillWaitsForTheBuild) {
    // The dialog is rejected while the build is still held, because whileShown releases it only
    // afterwards. A successful result and one build show that selectDevice waited rather than gave
    // up.
    whileShown([](GpuCompileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(m_manager->selectDevice(deviceId()).code.value(), 0);
    EXPECT_TRUE(m_seen);
    EXPECT_EQ(m_backend->builds, 1);
    EXPECT_EQ(m_manager->lentCount(), 0);
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(CompileFlow, OffTheGuiThreadTheBuildRunsInline) {
    // The build is not held here, as no dialog will appear to release it.
    auto other =
        std::async(std::launch::async, [this] { return m_manager->selectDevice(deviceId()); });
    // get() blocks the GUI thread without running an event loop, so a build that needed the dialog
    // or any GUI event would never finish.
    EXPECT_EQ(other.get().code.value(), 0);
    EXPECT_EQ(m_backend->builds, 1);
    EXPECT_EQ(dialogCount(), 0);
    EXPECT_EQ(m_manager->lentCount(), 0);
}

} // namespace
