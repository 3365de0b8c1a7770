// Fades (clamping, the overshooting easing, one effect per widget) and which stored window
// geometries are put back.
#include "app/settings_store.h"
#include "platform/data_paths.h"
#include "test_application.h"
#include "ui/fade.h"
#include "ui/window_geometry.h"

#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The list that collectWarnings fills and the first fade test reads. A Qt message handler is a
// plain function pointer and can't carry captured state, so the list has to be static. It outlives
// each test, so clear it before collecting.
std::vector<std::string>& warnings() {
    static std::vector<std::string> list;
    return list;
}

// While installed, this replaces Qt's own handler for the whole process, so messages of other
// types are dropped rather than printed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings().push_back(message.toStdString());
    }
}

// Animations advance only while an event loop runs, so this blocks the test in a local loop that a
// timer ends after ms milliseconds.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(Fade, OpacitiesAreClampedAndNegativeDurationsBecomeZero) {
    testApplication();
    QWidget widget;
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // No parent is given, so the test owns the animation. It is declared after the widget and so
    // is destroyed before it.
    std::unique_ptr<QPropertyAnimation> clamped(
        createFadeAnimation(&widget, 100, nullptr, 1.5f, -0.2f));
    std::unique_ptr<QPropertyAnimation> instant(createFadeAnimation(&widget, -100, nullptr, 0, 1));
    QPropertyAnimation* none = createFadeAnimation(nullptr, 100, nullptr, 0, 1);
    fade(nullptr, 100, nullptr, 0, 1);
    // Put back before the assertions, since a failed ASSERT returns at once and would leave the
    // collecting handler installed.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(clamped && instant);
    EXPECT_EQ(none, nullptr);
    // 1.5 is cut to 1.0 and -0.2 is raised to 0.0.
    EXPECT_DOUBLE_EQ(clamped->startValue().toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(clamped->endValue().toDouble(), 0.0);
    EXPECT_EQ(clamped->easingCurve().type(), QEasingCurve::OutBack);
    EXPECT_EQ(instant->duration(), 0);
    // The exact list also fixes the count: fade(nullptr) warns once under its own name, with no
    // second warning from createFadeAnimation.
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"createFadeAnimation: duration is negative, setting to 0.",
                                        "createFadeAnimation: widget is nullptr.",
                                        "fade: widget is nullptr."}));
    // Both animations drive the widget's one opacity effect.
    EXPECT_EQ(clamped->targetObject(), widget.graphicsEffect());
    EXPECT_EQ(instant->targetObject(), widget.graphicsEffect());
}

TEST(Fade, DimmingOvershootsSlightlyThenSettles) {
    testApplication();
    QWidget widget;
    widget.show();
    std::unique_ptr<QPropertyAnimation> animation(
        createFadeAnimation(&widget, 250, nullptr, 1.0f, 0.4f));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    double lowest = 1.0;
    // The overshoot lasts only part of the run, so each change is recorded. The final value alone
    // would not show it.
    QObject::connect(effect, &QGraphicsOpacityEffect::opacityChanged,
                     [&](qreal opacity) { lowest = std::min(lowest, opacity); });
    animation->start();
    // 400 ms leaves 150 ms to spare after the 250 ms animation.
    runFor(400);
    EXPECT_LT(lowest, 0.4);
    EXPECT_NEAR(effect->opacity(), 0.4, 1e-6);

    // A fade reuses the effect and cleans up after itself.
    QObject owner;
    fade(&widget, 50, &owner, 0.4f, 1.0f);
    EXPECT_EQ(widget.graphicsEffect(), effect);
    // fade returns no handle, so the running animation is found as a child of the owner passed in.
    EXPECT_FALSE(owner.findChildren<QAbstractAnimation*>().isEmpty());
    runFor(200);
    EXPECT_NEAR(effect->opacity(), 1.0, 1e-6);
    // Delivers deletions still queued by deleteLater, since no event loop is running here to do
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<QAbstractAnimation*>().isEmpty());
}

// Each row goes straight to restorableGeometry with made-up screen areas, so the result doesn't
// depend on the monitors of the machine running the test.
TEST(WindowGeometry, RestoresOnlyAPlaceThatIsWhollyVisible) {
    const QList<QRect> one = {QRect(0, 0, 1920, 1040)};
    // The second area spans columns 1920 to 3199. The row at x 2000, 800 wide, ends at column 2799
    // and fits.
    const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* what;
        UIState::Window stored;
        QList<QRect> screens;
        bool restored;
    } rows[] = {
        {"inside the area", {100, 50, 1400, 900, 0}, one, true},
        {"ends at row 1049, below the area", {100, 50, 1400, 1000, 0}, one, false},
        {"on a monitor left of the main one", {-1500, 50, 1400, 900, 0}, one, false},
        {"a screen that is gone", {100, 50, 1400, 900, 1}, one, false},
        {"on the second screen", {2000, 10, 800, 600, 1}, two, true},
        {"nothing stored", {}, one, false},
        {"no width", {100, 50, 0, 900, 0}, one, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto rect = restorableGeometry(row.stored, row.screens);
        // An ASSERT, so the first wrong row ends the test, and the trace names that row.
        ASSERT_EQ(rect.has_value(), row.restored);
        if (rect) {
            EXPECT_EQ(*rect, QRect(row.stored.x, row.stored.y, row.stored.w, row.stored.h));
        }
    }
}

TEST(WindowGeometry, SavedAndRestoredThroughTheUiState) {
    testApplication();
    // The random suffix keeps parallel or repeated runs out of each other's folders.
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("morvanta-ui-" + std::to_string(std::random_device{}()));
    // Set before initDataPaths, so that the store created below keeps its files under the
    // temporary root.
    setenv("MORVANTA_USER_LOCAL", root.c_str(), 1);
    morvanta::platform::initDataPaths();
    {
        SettingsStore store;
        QWidget window;
        window.setGeometry(100, 80, 300, 200);
        saveWindowGeometry(&window, store);
        EXPECT_EQ(store.settings().ui.window, (UIState::Window{100, 80, 300, 200, 0}));

        // A second store knows nothing of the first one's memory, so a match proves that the
        // geometry went through the settings file.
        SettingsStore reread;
        reread.loadAll();
        QWidget restored;
        restored.resize(640, 480);
        restoreWindowGeometry(&restored, reread);
        EXPECT_EQ(restored.geometry(), QRect(100, 80, 300, 200));

        // Closed with its centre off every screen: nothing to restore next time.
        window.setGeometry(-5000, -5000, 300, 200);
        saveWindowGeometry(&window, store);
        // The centre is near (-4851, -4901), on no screen, which is stored as screen -1. Restoring
        // then leaves the widget at its own 640 by 480.
        EXPECT_EQ(store.settings().ui.window.screen, -1);
        QWidget fresh;
        fresh.resize(640, 480);
        restoreWindowGeometry(&fresh, store);
        EXPECT_EQ(fresh.size(), QSize(640, 480));
        // A null widget must be ignored by both calls; the test passes here simply by not
        // crashing.
        restoreWindowGeometry(nullptr, store);
        saveWindowGeometry(nullptr, store);
    }
    // The inner block has ended, so both stores and the widgets are gone before their folder is
    // removed.
    std::filesystem::remove_all(root);
}

} // namespace
