// Toasts over a window, offscreen: where they sit, how long they stay, and that a new one
// replaces the last.
#include "app/ui_state_manager.h"
#include "test_application.h"
#include "tests/app/temp_data_root.h"
#include "tests/support/event_loop.h"
#include "ui/main_window_tracker.h"
#include "ui/notification.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using morvanta::testing::waitFor;

// Gives each test a fresh data root and a shown window for the toasts to sit on. The application
// has to exist before the window, as a QWidget cannot be made without one, and the window goes
// before the data root is torn down.
class Toasts : public morvanta::test::TempDataRoot {
protected:
    void SetUp() override {
        TempDataRoot::SetUp();
        testApplication();
        m_window = std::make_unique<QWidget>();
        // At x = -500 most of the window lies left of the screen's origin. A toast placed by
        // screen coordinates, or clamped to the screen, would miss the position expected in the
        // first test.
        m_window->setGeometry(-500, 40, 640, 480);
        m_window->show();
    }
    void TearDown() override {
        m_window.reset();
        TempDataRoot::TearDown();
    }
    std::unique_ptr<QWidget> m_window;
};

TEST_F(Toasts, SitsCentredOneHundredPixelsDownEvenForAWindowAtANegativeX) {
    const struct {
        // The long text makes a toast wider than the window. Centring then gives a negative x: a
        // toast 1000 px wide over the 640 px window would sit at (640 - 1000) / 2 = -180.
        const char* name;
        QString text;
    } rows[] = {{"short", "Saved"}, {"wider than the window", QString(200, 'W')}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* toast = new Notification(m_window.get(), row.text);
        // With a time of 0 the toast stays up, so no fade can start between the position checks.
        toast->showFor(0);
        EXPECT_EQ(toast->pos(), QPoint((m_window->width() - toast->width()) / 2, 100));
        EXPECT_EQ(toast->findChild<QLabel*>()->wordWrap(), false);
        if (toast->width() > m_window->width()) {
            EXPECT_LT(toast->x(), 0);
        }
        // The toast has to centre itself again when its window changes width, without a second
        // showFor().
        m_window->resize(900, 480);
        QApplication::processEvents();
        EXPECT_EQ(toast->pos(), QPoint((m_window->width() - toast->width()) / 2, 100));
        // Back to the first width, and the toast is deleted, so the next row starts from the same
        // window.
        m_window->resize(640, 480);
        delete toast;
    }
}

TEST_F(Toasts, ShowForZeroOrLessNeverHidesAndAPositiveTimeFadesOut) {
    for (const int ms : {0, -5}) {
        Notification toast(m_window.get(), "stays");
        toast.showFor(ms);
        // The condition cannot become true, so this just keeps the event loop running up to the
        // limit, long enough for a wrongly started hide timer to fire.
        waitFor([] { return false; }, 150);
        EXPECT_TRUE(toast.isVisible()) << ms;
    }
    Notification toast(m_window.get(), "goes");
    toast.showFor(20);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_TRUE(waitFor([&] { return !toast.isVisible(); }));
}

TEST_F(Toasts, FadingAgainRestartsFromFullOpacity) {
    Notification toast(m_window.get(), "again");
    toast.showFor(0);
    toast.fadeOut();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(toast.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    auto* fade = toast.findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    // Half-way through the fade by the animation's own clock: a slow machine (or a sanitizer)
    // could otherwise miss the middle or see the fade end before the second one starts.
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    // Setting the time moves the opacity at once, with no need to wait for the animation's timer.
    fade->setCurrentTime(fade->duration() / 2);
    ASSERT_LT(effect->opacity(), 0.9);
    ASSERT_TRUE(toast.isVisible());
    toast.fadeOut();
    // No events run between the second fadeOut() and these checks, so the call itself has to put
    // the opacity and the clock back. A fade that carried on from the middle would still read
    // below 0.9 here.
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->currentTime(), 0);
    // The end closes it; the limit only bounds a failure.
    EXPECT_TRUE(waitFor([&] { return !toast.isVisible(); }, 60000));
}

TEST_F(Toasts, TheStoreShowsOneToastAtATimeOverItsWindow) {
    SettingsStore store;
    UIStateManager manager(store);
    manager.setNotificationPresenter(&Notification::present);
    followMainWindow(manager, m_window.get());
    manager.showNotification("one");
    manager.showNotification("two");
    // The replaced toast may still be waiting for its deferred deletion, and until that runs
    // findChildren() would count it as well.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<Notification*> toasts = m_window->findChildren<Notification*>();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.front()->isVisible());
    EXPECT_EQ(toasts.front()->findChild<QLabel*>()->text(), "two");
}

TEST_F(Toasts, AScreenChangeReloadsTheDisplayProfilesOnceThenEmitsTheName) {
    SettingsStore store;
    UIStateManager manager(store);
    // Reloads and screen names go into one list, so the final comparison checks their order as
    // well as their number: the profiles are reloaded before subscribers hear the name.
    std::vector<std::string> events;
    manager.setDisplayProfileReloader([&] { events.push_back("reload"); });
    morvanta::rx::CompositeDisposable subscriptions;
    subscriptions.add(manager.screenObservable().subscribe(
        [&](const std::string& name) { events.push_back("screen " + name); }));
    followMainWindow(manager, m_window.get());
    QScreen* screen = QApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The same screen told again is no change.
    emit m_window->windowHandle()->screenChanged(screen);
    // A null screen is no change, and it must not make the manager forget the current screen
    // either: otherwise the next line would add a second reload and name.
    emit m_window->windowHandle()->screenChanged(nullptr);
    emit m_window->windowHandle()->screenChanged(screen);
    const std::string name = screen->name().toStdString();
    EXPECT_EQ(events, (std::vector<std::string>{"reload", "screen " + name}));
    EXPECT_EQ(manager.currentScreenName(), name);
    // Both sides go through the same narrowing to float, so exact equality holds for a fractional
    // ratio too.
    EXPECT_EQ(manager.devicePixelRatio(), static_cast<float>(m_window->devicePixelRatioF()));
}

} // namespace
