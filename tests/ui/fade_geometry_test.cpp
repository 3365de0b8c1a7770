// Fades (clamping, the overshooting easing, one effect per widget) and which stored window
// geometries are put back.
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
#include <string>
#include <vector>

namespace {

std::vector<std::string>& warnings() {
    static std::vector<std::string> list;
    return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        warnings().push_back(message.toStdString());
    }
}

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
    std::unique_ptr<QPropertyAnimation> clamped(
        createFadeAnimation(&widget, 100, nullptr, 1.5f, -0.2f));
    std::unique_ptr<QPropertyAnimation> instant(createFadeAnimation(&widget, -100, nullptr, 0, 1));
    QPropertyAnimation* none = createFadeAnimation(nullptr, 100, nullptr, 0, 1);
    fade(nullptr, 100, nullptr, 0, 1);
    qInstallMessageHandler(previous);

    ASSERT_TRUE(clamped && instant);
    EXPECT_EQ(none, nullptr);
    EXPECT_DOUBLE_EQ(clamped->startValue().toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(clamped->endValue().toDouble(), 0.0);
    EXPECT_EQ(clamped->easingCurve().type(), QEasingCurve::OutBack);
    EXPECT_EQ(instant->duration(), 0);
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
    QObject::connect(effect, &QGraphicsOpacityEffect::opacityChanged,
                     [&](qreal opacity) { lowest = std::min(lowest, opacity); });
    animation->start();
    runFor(400);
    EXPECT_LT(lowest, 0.4);
    EXPECT_NEAR(effect->opacity(), 0.4, 1e-6);

    // A fade reuses the effect and cleans up after itself.
    QObject owner;
    fade(&widget, 50, &owner, 0.4f, 1.0f);
    EXPECT_EQ(widget.graphicsEffect(), effect);
    EXPECT_FALSE(owner.findChildren<QAbstractAnimation*>().isEmpty());
    runFor(200);
    EXPECT_NEAR(effect->opacity(), 1.0, 1e-6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owner.findChildren<QAbstractAnimation*>().isEmpty());
}

TEST(WindowGeometry, RestoresOnlyAPlaceThatIsWhollyVisible) {
    const QList<QRect> one = {QRect(0, 0, 1920, 1040)};
    const QList<QRect> two = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* what;
        WindowPlacement stored;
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
        ASSERT_EQ(rect.has_value(), row.restored);
        if (rect) {
            EXPECT_EQ(*rect, QRect(row.stored.x, row.stored.y, row.stored.w, row.stored.h));
        }
    }
}

TEST(WindowGeometry, AWindowOffEveryScreenStoresNoScreen) {
    testApplication();
    QWidget window;
    window.setGeometry(100, 80, 300, 200);
    const WindowPlacement on = windowPlacement(&window);
    EXPECT_EQ(QRect(on.x, on.y, on.w, on.h), QRect(100, 80, 300, 200));
    EXPECT_EQ(on.screen, 0);
    window.setGeometry(-5000, -5000, 300, 200);
    EXPECT_EQ(windowPlacement(&window).screen, -1);

    QWidget restored;
    restored.resize(640, 480);
    restoreWindowGeometry(&restored, {-5000, -5000, 300, 200, -1});
    EXPECT_EQ(restored.size(), QSize(640, 480));
    restoreWindowGeometry(&restored, {10, 20, 300, 200, 0});
    EXPECT_EQ(restored.geometry(), QRect(10, 20, 300, 200));
    restoreWindowGeometry(nullptr, on);
}

} // namespace
