// The handler adaptors: the n-th value of a stream fed from several threads, and the debounce
// that keeps the last value of a burst on the GUI thread.
#include "core/rx/operators.h"
#include "core/rx/subject.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using morvanta::rx::Delivery;
using morvanta::rx::PublishSubject;

QCoreApplication& application() {
    // Qt refers to argc and argv for as long as the application lives, so both are static like the
    // application itself. The thread that makes the first call becomes the application's thread.
    static int argc = 1;
    static char name[] = "core_rx_operator_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs for the whole time even when nothing is pending, so a value that comes late or twice still
// lands before the checks.
void turnEventLoop(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST(Nth, PassesExactlyTheNthValueOnceWhateverFollows) {
    struct Case {
        std::size_t n;
        std::vector<int> passed;
    };
    // Counting starts at 1: n = 3 passes 30 alone. No value matches n = 0, and n = 6 lies beyond
    // the five emitted, so both leave the list empty.
    for (const Case& c : {Case{0, {}}, Case{1, {10}}, Case{3, {30}}, Case{5, {50}}, Case{6, {}}}) {
        PublishSubject<int> subject;
        std::vector<int> passed;
        auto subscription = subject.subscribe(
            morvanta::rx::nth<int>(c.n, [&](const int& value) { passed.push_back(value); }));
        for (int value : {10, 20, 30, 40, 50}) {
            subject.on_next(value);
        }
        EXPECT_EQ(passed, c.passed) << "n = " << c.n;
    }
}

TEST(Nth, FromFourThreadsOnlyOneValuePasses) {
    PublishSubject<int> subject;
    std::atomic<int> passes{0};
    // One thread emits only 200 values, so the 250th call needs at least two of them, and 550 of
    // the 800 calls follow it. Two threads taking the same count, or a count that starts over,
    // could make this 2 or more.
    auto subscription =
        subject.subscribe(morvanta::rx::nth<int>(250, [&](const int&) { ++passes; }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                subject.on_next(i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(passes.load(), 1);
}

TEST(Filter, ThenFirstTakesTheFirstAcceptedValue) {
    PublishSubject<int> subject;
    std::vector<int> passed;
    // The order matters: the filter rejects 1 and 3 before they reach first, which would otherwise
    // be spent on 1 and let no even value through.
    auto subscription = subject.subscribe(morvanta::rx::filter<int>(
        [](const int& v) { return v % 2 == 0; },
        morvanta::rx::first<int>([&](const int& v) { passed.push_back(v); })));
    for (int value : {1, 3, 4, 6, 8}) {
        subject.on_next(value);
    }
    EXPECT_EQ(passed, std::vector<int>{4});
}

TEST(Debounce, OfABurstOnlyTheLastValuePassesOnTheContextThread) {
    QCoreApplication& app = application();
    PublishSubject<int> subject;
    std::vector<int> passed;
    std::vector<QThread*> threads;
    auto subscription = subject.subscribe(
        Delivery::on(&app),
        morvanta::rx::debounce<int>(std::chrono::milliseconds(40), &app, [&](const int& value) {
            passed.push_back(value);
            threads.push_back(QThread::currentThread());
        }));
    std::thread emitter([&] {
        subject.on_next(1);
        subject.on_next(2);
    });
    // Joined before the loop turns, so 1 and 2 are both waiting and reach the debounce back to
    // back, inside its 40 ms.
    emitter.join();
    turnEventLoop(200);
    EXPECT_EQ(passed, std::vector<int>{2});
    // A value after the quiet time is a burst of its own.
    subject.on_next(3);
    turnEventLoop(200);
    EXPECT_EQ(passed, (std::vector<int>{2, 3}));
    for (QThread* thread : threads) {
        EXPECT_EQ(thread, app.thread());
    }
}

} // namespace
